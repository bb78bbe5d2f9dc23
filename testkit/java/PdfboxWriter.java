// PDFBox 2 as a peer writer of time-stamped files: its document time stamp (own signing code
// posting a BouncyCastle time-stamp request to a given TSA) and ordinary incremental saves that
// write validation data: in place into the existing store, or a store without /VRI.
//
//   PdfboxWriter timestamp IN OUT TSA_URL
//   PdfboxWriter dss-in-place IN OUT DER_FILE...   (appended to the store's /Certs or /CRLs)
//   PdfboxWriter dss-without-vri IN OUT [--rewrite N] DER_FILE...
// --rewrite writes object N again unchanged in the same update (its strings encrypted anew).
// DER files ending in .crl are revocation lists, others certificates.
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.math.BigInteger;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.Calendar;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.SignatureInterface;
import org.bouncycastle.tsp.TSPAlgorithms;
import org.bouncycastle.tsp.TimeStampRequest;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampResponse;

public class PdfboxWriter {
    public static void main(String[] args) throws Exception {
        String mode = args[0];
        PDDocument doc = PDDocument.load(new File(args[1]));
        OutputStream out = new FileOutputStream(args[2]);
        switch (mode) {
        case "timestamp":
            timestamp(doc, out, args[3]);
            break;
        case "dss-in-place":
            storeInPlace(doc, out, args);
            break;
        case "dss-without-vri":
            storeWithoutVri(doc, out, args);
            break;
        default:
            throw new IllegalArgumentException("unknown mode " + mode);
        }
        out.close();
        doc.close();
    }

    static void timestamp(PDDocument doc, OutputStream out, final String url) throws Exception {
        PDSignature signature = new PDSignature();
        signature.setType(COSName.DOC_TIME_STAMP);
        signature.setFilter(PDSignature.FILTER_ADOBE_PPKLITE);
        signature.setSubFilter(COSName.getPDFName("ETSI.RFC3161"));
        signature.setSignDate(Calendar.getInstance());
        doc.addSignature(signature, new SignatureInterface() {
            public byte[] sign(InputStream content) throws java.io.IOException {
                try {
                    return token(content, url);
                } catch (java.io.IOException e) {
                    throw e;
                } catch (Exception e) {
                    throw new java.io.IOException(e);
                }
            }
        });
        doc.saveIncremental(out);
    }

    static byte[] token(InputStream content, String url) throws Exception {
        MessageDigest digest = MessageDigest.getInstance("SHA-256");
        byte[] buffer = new byte[8192];
        for (int n; (n = content.read(buffer)) > 0;)
            digest.update(buffer, 0, n);
        TimeStampRequestGenerator generator = new TimeStampRequestGenerator();
        generator.setCertReq(true);
        TimeStampRequest request = generator.generate(TSPAlgorithms.SHA256, digest.digest(),
                                                      BigInteger.valueOf(System.nanoTime()));
        HttpURLConnection http = (HttpURLConnection) new URL(url).openConnection();
        http.setDoOutput(true);
        http.setRequestMethod("POST");
        http.setRequestProperty("Content-Type", "application/timestamp-query");
        http.getOutputStream().write(request.getEncoded());
        ByteArrayOutputStream answer = new ByteArrayOutputStream();
        InputStream in = http.getInputStream();
        for (int n; (n = in.read(buffer)) > 0;)
            answer.write(buffer, 0, n);
        TimeStampResponse response = new TimeStampResponse(answer.toByteArray());
        response.validate(request);
        if (response.getTimeStampToken() == null) throw new IllegalStateException("no token: " + response.getStatusString());
        return response.getTimeStampToken().getEncoded();
    }

    static COSStream streamOf(PDDocument doc, String file) throws Exception {
        COSStream stream = doc.getDocument().createCOSStream();
        OutputStream os = stream.createOutputStream();
        os.write(Files.readAllBytes(Paths.get(file)));
        os.close();
        return stream;
    }

    // The catalog's store written again with the files added to its arrays, as PDFBox saves
    // what it changed: every object on the way from the catalog flagged for the update.
    static void storeInPlace(PDDocument doc, OutputStream out, String[] args) throws Exception {
        COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
        COSDictionary dss = (COSDictionary) catalog.getDictionaryObject(COSName.getPDFName("DSS"));
        if (dss == null) throw new IllegalStateException("no store");
        for (int i = 3; i < args.length; ++i) {
            COSName key = COSName.getPDFName(args[i].endsWith(".crl") ? "CRLs" : "Certs");
            COSArray array = (COSArray) dss.getDictionaryObject(key);
            if (array == null) {
                array = new COSArray();
                dss.setItem(key, array);
            }
            array.add(streamOf(doc, args[i]));
            array.setNeedToBeUpdated(true);
        }
        dss.setNeedToBeUpdated(true);
        catalog.setNeedToBeUpdated(true);
        doc.saveIncremental(out);
    }

    static void storeWithoutVri(PDDocument doc, OutputStream out, String[] args) throws Exception {
        COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
        COSDictionary dss = new COSDictionary();
        COSArray certs = new COSArray();
        COSArray crls = new COSArray();
        int from = 3;
        if (args.length > 4 && args[3].equals("--rewrite")) {
            COSObject object = doc.getDocument().getObjectFromPool(new COSObjectKey(Long.parseLong(args[4]), 0));
            ((COSDictionary) object.getObject()).setNeedToBeUpdated(true);
            from = 5;
        }
        for (int i = from; i < args.length; ++i)
            (args[i].endsWith(".crl") ? crls : certs).add(streamOf(doc, args[i]));
        if (certs.size() > 0) dss.setItem(COSName.getPDFName("Certs"), certs);
        if (crls.size() > 0) dss.setItem(COSName.getPDFName("CRLs"), crls);
        catalog.setItem(COSName.getPDFName("DSS"), dss);
        catalog.setNeedToBeUpdated(true);
        doc.saveIncremental(out);
    }
}
