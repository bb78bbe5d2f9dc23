// iText 5 as a peer writer of time-stamped files: its document time stamp (TSAClientBouncyCastle
// against a given TSA), its LtvVerification store, and both in one update (its LTV pattern).
//
//   ItextWriter timestamp IN OUT TSA_URL [visible]
//   ItextWriter dss IN OUT DER_FILE...          (a store entry for every signature of IN)
//   ItextWriter ltv IN OUT TSA_URL DER_FILE...  (the store and a document time stamp together)
// DER files ending in .crl are revocation lists, others certificates.
import com.itextpdf.text.Rectangle;
import com.itextpdf.text.pdf.AcroFields;
import com.itextpdf.text.pdf.PdfReader;
import com.itextpdf.text.pdf.PdfSignatureAppearance;
import com.itextpdf.text.pdf.PdfStamper;
import com.itextpdf.text.pdf.security.LtvTimestamp;
import com.itextpdf.text.pdf.security.LtvVerification;
import com.itextpdf.text.pdf.security.TSAClientBouncyCastle;
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.Security;
import java.util.ArrayList;
import java.util.List;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

public class ItextWriter {
    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        String mode = args[0];
        PdfReader reader = new PdfReader(args[1]);
        FileOutputStream out = new FileOutputStream(args[2]);
        switch (mode) {
        case "timestamp": {
            PdfStamper stamper = PdfStamper.createSignature(reader, out, '\0', null, true);
            PdfSignatureAppearance sap = stamper.getSignatureAppearance();
            if (args.length > 4 && args[4].equals("visible")) {
                sap.setVisibleSignature(new Rectangle(360, 700, 560, 760), 1, "ItextTimeStamp");
                sap.setLayer2Text("Time-stamped by iText");
            }
            LtvTimestamp.timestamp(sap, new TSAClientBouncyCastle(args[3]), args.length > 4 ? null : "ItextTimeStamp");
            break;
        }
        case "dss": {
            PdfStamper stamper = new PdfStamper(reader, out, '\0', true);
            addVerification(reader, stamper.getLtvVerification(), args, 3);
            stamper.close();
            break;
        }
        case "ltv": {
            PdfStamper stamper = PdfStamper.createSignature(reader, out, '\0', null, true);
            addVerification(reader, stamper.getLtvVerification(), args, 4);
            LtvTimestamp.timestamp(stamper.getSignatureAppearance(), new TSAClientBouncyCastle(args[3]), null);
            break;
        }
        default:
            throw new IllegalArgumentException("unknown mode " + mode);
        }
        out.close();
    }

    static void addVerification(PdfReader reader, LtvVerification v, String[] args, int from) throws Exception {
        List<byte[]> certs = new ArrayList<>();
        List<byte[]> crls = new ArrayList<>();
        for (int i = from; i < args.length; ++i)
            (args[i].endsWith(".crl") ? crls : certs).add(Files.readAllBytes(Paths.get(args[i])));
        AcroFields fields = reader.getAcroFields();
        for (String name : fields.getSignatureNames())
            v.addVerification(name, new ArrayList<byte[]>(), crls, certs);
    }
}
