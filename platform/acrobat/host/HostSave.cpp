#include "HostSave.h"

#include <qpdf/QPDFWriter.hh>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace acrohost {
namespace {
using namespace host;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// RC4 lives in OpenSSL's legacy provider; loaded once, beside the default one, and unloaded at
// exit.
OSSL_PROVIDER* gLegacy = nullptr;
OSSL_PROVIDER* gDefault = nullptr;
void UnloadProviders() {
    if (gLegacy) OSSL_PROVIDER_unload(gLegacy);
    if (gDefault) OSSL_PROVIDER_unload(gDefault);
    gLegacy = gDefault = nullptr;
}
void LoadProviders() {
    static bool done = false;
    if (done) return;
    done = true;
    gLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    gDefault = OSSL_PROVIDER_load(nullptr, "default");
    std::atexit(&UnloadProviders);
}

std::string Cipher(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& in,
                   bool pad) {
    if (cipher == nullptr) throw std::runtime_error("cipher not available");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(in.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("encryption failed");
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

// The document's encryption as the writer applies it.
struct Crypt {
    bool on = false;
    std::string fileKey;
    int V = 0, R = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none;
    bool encryptMetadata = true;
    QPDFObjGen encryptDict;

    std::string Encrypt(const std::string& data, QPDF::encryption_method_e method, QPDFObjGen og) const {
        if (method == QPDF::e_none || method == QPDF::e_unknown) return data;
        bool aes = method == QPDF::e_aes || method == QPDF::e_aesv3;
        std::string key = QPDF::compute_data_key(fileKey, og.getObj(), og.getGen(), aes, V, R);
        LoadProviders();
        if (!aes) return Cipher(EVP_rc4(), key, "", data, false);
        std::string iv(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1) throw std::runtime_error("no randomness");
        const EVP_CIPHER* c = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
        return iv + Cipher(c, key, iv, data, true);
    }
};

Crypt CryptOf(HostDocRec* d) {
    Crypt c;
    QPDF& q = SecurityOf(d);
    int P = 0;
    QPDF::encryption_method_e file = QPDF::e_none;
    if (!q.isEncrypted(c.R, P, c.V, c.stream, c.string, file)) return c;
    c.on = true;
    // Before crypt filters (V < 4) every string and stream is RC4, whatever qpdf answers for them.
    if (c.V < 4) c.stream = c.string = QPDF::e_rc4;
    c.fileKey = q.getEncryptionKey();
    QPDFObjectHandle own = d->qpdf->getTrailer().getKey("/Encrypt");
    if (own.isIndirect()) c.encryptDict = own.getObjGen();
    QPDFObjectHandle enc = q.getTrailer().getKey("/Encrypt");
    QPDFObjectHandle em = enc.isDictionary() ? enc.getKey("/EncryptMetadata") : QPDFObjectHandle();
    c.encryptMetadata = !(em.isInitialized() && em.isBool() && !em.getBoolValue());
    return c;
}

std::string Literal(const std::string& s) {
    std::string out = "(";
    for (unsigned char ch : s) {
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch > 0x7e) {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", ch);
            out += oct;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + ")";
}
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out = "<";
    for (unsigned char ch : s) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out + ">";
}

bool IsSignatureDict(QPDFObjectHandle h) {
    if (!h.isDictionary()) return false;
    QPDFObjectHandle t = h.getKey("/Type");
    if (t.isName() && (t.getName() == "/Sig" || t.getName() == "/DocTimeStamp")) return true;
    return h.hasKey("/ByteRange");
}

// Serialises objects. Plain mode (no crypt, no data) gives the text the snapshot compares;
// write mode appends the real bytes to `out` and notes where entry objects land.
struct Serialiser {
    Serialiser(HostDocRec* doc, const Crypt* c, std::string* o, std::int64_t b = 0,
               const std::vector<SignEntry*>* e = nullptr)
        : d(doc), crypt(c), out(o), base(b), entries(e) {}
    HostDocRec* d;
    const Crypt* crypt; // null: plain
    std::string* out;
    std::int64_t base; // offset from the header of (*out)[0]
    const std::vector<SignEntry*>* entries;
    QPDFObjGen current;

    void Put(const std::string& s) { *out += s; }

    void Value(QPDFObjectHandle h, bool clearStrings) {
        if (h.isIndirect()) {
            Put(std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()) + " R");
            return;
        }
        SignEntry* entry = nullptr;
        if (entries != nullptr)
            for (SignEntry* e : *entries)
                if (e != nullptr && e->obj.a != 0) {
                    try {
                        if (HandleOf(e->obj).isSameObjectAs(h)) entry = e;
                    } catch (const HostRaise&) {
                    }
                }
        std::size_t start = out->size();
        if (h.isString()) {
            std::string v = h.getStringValue();
            bool clear = clearStrings || entry != nullptr || crypt == nullptr || !crypt->on;
            // A signing entry's hole is as long as its encrypted form, as a viewer reserves it:
            // under AES that is the IV and the padding longer. It holds "0" digits until the
            // handler fills it all.
            const bool aesStrings =
                crypt != nullptr && crypt->on && (crypt->string == QPDF::e_aes || crypt->string == QPDF::e_aesv3);
            if (entry != nullptr && aesStrings) {
                Put("<" + std::string(2 * (v.size() / 16 + 2) * 16, '0') + ">");
            } else if (!clear) {
                Put(Hex(crypt->Encrypt(v, crypt->string, current)));
            } else {
                Put(entry != nullptr || IsHex(d, h) ? Hex(v) : Literal(v));
            }
        } else if (h.isArray()) {
            Put("[");
            for (int i = 0; i < h.getArrayNItems(); ++i) {
                if (i > 0) Put(" ");
                Value(h.getArrayItem(i), false);
            }
            Put("]");
        } else if (h.isDictionary()) {
            Dict(h, nullptr);
        } else if (h.isNull() || !h.isInitialized()) {
            Put("null");
        } else {
            Put(h.unparse());
        }
        if (entry != nullptr) {
            entry->offset = base + static_cast<std::int64_t>(start);
            entry->length = static_cast<std::int64_t>(out->size() - start);
        }
    }

    // A dictionary; `length` replaces /Length (a stream's dictionary).
    void Dict(QPDFObjectHandle h, const std::string* length) {
        bool sig = IsSignatureDict(h);
        Put("<<");
        for (const std::string& key : h.getKeys()) {
            if (length != nullptr && key == "/Length") continue;
            QPDFObjectHandle v = h.getKey(key);
            if (v.isNull() && !v.isIndirect()) continue;
            Put(QPDFObjectHandle::newName(key).unparse() + " ");
            Value(v, sig && key == "/Contents");
        }
        if (length != nullptr) Put("/Length " + *length);
        Put(">>");
    }

    // A stream object, from "n g obj" to "endobj".
    void Stream(QPDFObjectHandle h) {
        current = h.getObjGen();
        Put(std::to_string(current.getObj()) + " " + std::to_string(current.getGen()) + " obj\n");
        QPDFObjectHandle dict = h.getDict();
        auto rawData = [&] {
            auto raw = h.getRawStreamData();
            return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        };
        if (crypt == nullptr) {
            // Plain: the dictionary and whether the data is still the file's.
            std::string len = "?";
            Dict(dict, &len);
            if (h.isDataModified()) {
                std::string data = rawData();
                Put("\nstream#" + std::to_string(std::hash<std::string>{}(data)) + "#" + std::to_string(data.size()));
            } else {
                Put("\nstream#file");
            }
        } else {
            std::string data = rawData();
            QPDFObjectHandle type = dict.getKey("/Type");
            bool metadata = type.isName() && type.getName() == "/Metadata";
            bool xref = type.isName() && type.getName() == "/XRef";
            if (crypt->on && !xref && !(metadata && !crypt->encryptMetadata))
                data = crypt->Encrypt(data, crypt->stream, current);
            std::string len = std::to_string(data.size());
            Dict(dict, &len);
            Put("\nstream\n");
            Put(data);
            Put("\nendstream");
        }
        Put("\nendobj\n");
    }
};

// Value() writes references for indirect handles; an object's own body must be written as its
// content. Resolve by writing each top-level item of a dictionary or array here.
std::string TopText(Serialiser& s, QPDFObjectHandle h) {
    std::string* keep = s.out;
    std::string text;
    s.out = &text;
    s.current = h.getObjGen();
    text += std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()) + " obj\n";
    if (h.isStream()) {
        text.clear();
        s.Stream(h);
    } else if (h.isDictionary()) {
        s.Dict(h, nullptr);
        text += "\nendobj\n";
    } else if (h.isArray()) {
        s.Put("[");
        for (int i = 0; i < h.getArrayNItems(); ++i) {
            if (i > 0) s.Put(" ");
            s.Value(h.getArrayItem(i), false);
        }
        s.Put("]\nendobj\n");
    } else if (h.isString()) {
        // Value() would write a reference for an indirect handle: a direct copy of the string
        // keeps the hex flag only through IsHex's content test.
        bool clear = s.crypt == nullptr || !s.crypt->on;
        std::string v = h.getStringValue();
        text += clear ? (IsHex(s.d, h) ? Hex(v) : Literal(v)) : Hex(s.crypt->Encrypt(v, s.crypt->string, s.current));
        text += "\nendobj\n";
    } else {
        text += h.isNull() ? std::string("null") : h.unparse();
        text += "\nendobj\n";
    }
    s.out = keep;
    return text;
}

std::string PlainText(HostDocRec* d, QPDFObjectHandle h) {
    std::string sink;
    Serialiser s(d, nullptr, &sink);
    return TopText(s, h);
}

// The last cross-reference section: where it is (from the header) and whether it is a stream.
struct LastXref {
    std::int64_t offset = -1;
    bool stream = false;
};
LastXref FindLastXref(const std::string& bytes, std::int64_t H) {
    LastXref x;
    std::size_t from = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    std::size_t at = bytes.rfind("startxref", std::string::npos);
    if (at == std::string::npos || at < from) throw std::runtime_error("no startxref");
    std::size_t p = at + 9;
    while (p < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[p])))
        ++p;
    std::int64_t v = 0;
    std::size_t digits = 0;
    while (p < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[p])) && digits < 18)
        v = v * 10 + (bytes[p++] - '0'), ++digits;
    if (digits == 0) throw std::runtime_error("bad startxref");
    x.offset = v;
    std::size_t pos = static_cast<std::size_t>(H + v);
    if (pos >= bytes.size()) throw std::runtime_error("startxref past the end");
    while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos])))
        ++pos;
    x.stream = bytes.compare(pos, 4, "xref") != 0;
    return x;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("write failed");
        }
        done += static_cast<std::size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) throw std::runtime_error("write failed");
}

// Keeps the permissions of the file it replaces.
void Replace(const std::string& tmp, const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
    if (std::rename(tmp.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot replace " + target);
}

// The objects the trailer reaches through references.
std::set<QPDFObjGen> Reachable(QPDF& q) {
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo{q.getTrailer()};
    while (!todo.empty()) {
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) continue;
        if (h.isStream()) {
            todo.push_back(h.getDict());
        } else if (h.isArray()) {
            for (int i = 0; i < h.getArrayNItems(); ++i)
                todo.push_back(h.getArrayItem(i));
        } else if (h.isDictionary()) {
            for (const std::string& key : h.getKeys())
                todo.push_back(h.getKey(key));
        }
    }
    return seen;
}

using Offsets = std::map<int, std::pair<std::int64_t, int>>; // object -> offset, generation

// A classic cross-reference table's subsections, one per run of consecutive numbers.
std::string XrefSubsections(const Offsets& offsets) {
    std::string out;
    for (auto it = offsets.begin(); it != offsets.end();) {
        auto end = it;
        int first = it->first, count = 0;
        while (end != offsets.end() && end->first == first + count)
            ++end, ++count;
        out += std::to_string(first) + " " + std::to_string(count) + "\n";
        for (; it != end; ++it) {
            char line[32];
            std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(it->second.first),
                          it->second.second);
            out += line;
        }
    }
    return out;
}

// The trailer's /Root, /Info, /Encrypt and /ID as the open document holds them.
std::string TrailerKeys(HostDocRec* d, QPDFObjectHandle trailer) {
    std::string t;
    Serialiser ts(d, nullptr, &t);
    for (const char* key : {"/Root", "/Info", "/Encrypt"}) {
        QPDFObjectHandle v = trailer.getKey(key);
        if (v.isNull()) continue;
        t += std::string(key) + " ";
        ts.Value(v, true);
    }
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString() && id.getArrayItem(1).isString())
        t += "/ID [" + Hex(id.getArrayItem(0).getStringValue()) + " " + Hex(id.getArrayItem(1).getStringValue()) + "]";
    return t;
}

std::string Incremental(HostDocRec* d, const std::vector<SignEntry*>& entries) {
    std::string bytes = ReadAll(d->path);
    std::int64_t H = HeaderOffset(bytes);
    LastXref last = FindLastXref(bytes, H);
    QPDF& q = *d->qpdf;
    Crypt crypt = CryptOf(d);

    // What changed since the file was written. A new object that nothing refers to any more (a
    // temporary annotation taken off its page, say) is left out, as a viewer's save does.
    std::vector<QPDFObjectHandle> changed;
    const std::set<QPDFObjGen> reachable = Reachable(q);
    int maxObj = 0;
    for (QPDFObjectHandle& h : q.getAllObjects()) {
        maxObj = std::max(maxObj, h.getObjectID());
        if (crypt.on && h.getObjGen() == crypt.encryptDict) continue;
        auto it = d->savedText.find(h.getObjGen());
        if (it == d->savedText.end() && reachable.count(h.getObjGen()) == 0) continue;
        if (it == d->savedText.end() || it->second != PlainText(d, h)) changed.push_back(h);
    }
    // Nothing to append: the file already is the document (an update needs at least one object).
    if (changed.empty() && entries.empty()) return bytes;
    std::string tail;
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') tail += "\n";
    std::int64_t base = static_cast<std::int64_t>(bytes.size()) - H;
    Offsets offsets;
    Serialiser s(d, &crypt, &tail, base, &entries);
    for (QPDFObjectHandle& h : changed) {
        offsets[h.getObjectID()] = {base + static_cast<std::int64_t>(tail.size()), h.getGeneration()};
        s.base = base + static_cast<std::int64_t>(tail.size()); // TopText writes into a string of its own
        tail += TopText(s, h);
    }

    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle oldSize = trailer.getKey("/Size");
    int size = std::max(maxObj + 1, oldSize.isInteger() ? oldSize.getIntValueAsInt() : 0);
    const std::string common = TrailerKeys(d, trailer) + "/Prev " + std::to_string(last.offset);
    std::int64_t xrefAt = base + static_cast<std::int64_t>(tail.size());
    if (!last.stream) {
        tail += "xref\n" + XrefSubsections(offsets);
        tail += "trailer\n<</Size " + std::to_string(size) + common + ">>\n";
    } else {
        // The stream section's own object takes the next free number.
        int self = size;
        size = self + 1;
        offsets[self] = {xrefAt, 0};
        int w = 4;
        while (w < 8 && (xrefAt >> (8 * w)) != 0)
            ++w;
        std::string data, index;
        for (auto it = offsets.begin(); it != offsets.end();) {
            auto end = it;
            int first = it->first, count = 0;
            while (end != offsets.end() && end->first == first + count)
                ++end, ++count;
            index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
            for (; it != end; ++it) {
                data += '\x01';
                for (int b = w - 1; b >= 0; --b)
                    data += static_cast<char>((it->second.first >> (8 * b)) & 0xff);
                data += static_cast<char>((it->second.second >> 8) & 0xff);
                data += static_cast<char>(it->second.second & 0xff);
            }
        }
        tail += std::to_string(self) + " 0 obj\n<</Type /XRef /Size " + std::to_string(size) + " /Index [" + index +
                "] /W [1 " + std::to_string(w) + " 2]" + common + "/Length " + std::to_string(data.size()) +
                ">>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    tail += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return bytes + tail;
}

// Finds an entry object's text in a written file: the owning indirect object's offset from the
// cross-reference table, then the key's value after it.
void LocateEntry(HostDocRec* d, const std::string& bytes, QPDFWriter& w, QPDF& written, SignEntry* e) {
    QPDFObjectHandle target = HandleOf(e->obj);
    QPDFObjectHandle owner;
    std::string key;
    for (QPDFObjectHandle& h : d->qpdf->getAllObjects()) {
        QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
        if (!dict.isDictionary()) continue;
        for (const std::string& k : dict.getKeys())
            if (dict.getKey(k).isSameObjectAs(target)) owner = h, key = k;
        if (owner.isInitialized()) break;
    }
    if (!owner.isInitialized()) throw std::runtime_error("entry object is not a value of an indirect dictionary");
    QPDFObjGen og = w.getRenumberedObjGen(owner.getObjGen());
    auto xref = written.getXRefTable();
    auto it = xref.find(og);
    if (it == xref.end() || it->second.getType() != 1) throw std::runtime_error("entry owner not written");
    std::int64_t H = HeaderOffset(bytes);
    std::size_t at = static_cast<std::size_t>(H + it->second.getOffset());
    std::size_t end = bytes.find("endobj", at);
    std::size_t k = bytes.find(key, at);
    if (k == std::string::npos || k > end) throw std::runtime_error("entry key not found");
    std::size_t v = k + key.size();
    while (v < end && std::isspace(static_cast<unsigned char>(bytes[v])))
        ++v;
    char open = bytes[v];
    char close = open == '[' ? ']' : open == '<' ? '>' : open == '(' ? ')' : 0;
    std::size_t c = close ? bytes.find(close, v + 1) : std::string::npos;
    if (c == std::string::npos || c > end) throw std::runtime_error("entry value not found");
    e->offset = static_cast<std::int64_t>(v) - H;
    e->length = static_cast<std::int64_t>(c - v + 1);
}

std::uint32_t Word(const std::vector<unsigned char>& r, std::size_t at) {
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}
std::string Password(const std::vector<unsigned char>& r, std::size_t at) {
    std::string s;
    for (std::size_t i = 0; i < 32 && r[at + i] != 0; ++i)
        s += static_cast<char>(r[at + i]);
    return s;
}

// The installed Standard security (PDModel 110) for a writer; false when none is installed.
bool SetInstalledSecurity(HostDocRec* d, QPDFWriter& w) {
    const std::vector<unsigned char>& r = d->installedSecurity;
    if (r.size() == kSecurityRecordSize) {
        std::int32_t P = static_cast<std::int32_t>(Word(r, kSecurityOffsetP));
        std::uint32_t R = Word(r, kSecurityOffsetR);
        std::string user = Password(r, kSecurityOffsetUserPassword), owner = Password(r, kSecurityOffsetOwnerPassword);
        auto bit = [&](int n) { return (P & (1 << (n - 1))) != 0; };
        if (R == 2) {
            w.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(), bit(3), bit(4), bit(5), bit(6));
        } else if (R == 3) {
            w.setR3EncryptionParametersInsecure(user.c_str(), owner.c_str(), bit(10), bit(5), bit(11), bit(6), bit(9),
                                                bit(4),
                                                bit(12)  ? qpdf_r3p_full
                                                : bit(3) ? qpdf_r3p_low
                                                         : qpdf_r3p_none);
        } else {
            throw std::runtime_error("unsupported security revision " + std::to_string(R));
        }
        return true;
    }
    return false;
}

// A full rewrite by QPDFWriter, which numbers objects its own way; the mapping is kept.
void Full(HostDocRec* d, const std::string& tmp, const std::vector<SignEntry*>& entries) {
    QPDFWriter w(*d->qpdf, tmp.c_str());
    w.setObjectStreamMode(qpdf_o_disable);
    // Streams keep their filters, as a viewer's full save keeps them: a signing writes texts into
    // a stream's data in place, which a recompressed stream would not hold.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    if (!SetInstalledSecurity(d, w)) w.setPreserveEncryption(true);
    w.write();
    d->fileNumbers.clear();
    for (QPDFObjectHandle& h : d->qpdf->getAllObjects()) {
        const QPDFObjGen written = w.getRenumberedObjGen(h.getObjGen());
        if (written.getObj() != 0 && written != h.getObjGen()) d->fileNumbers[h.getObjGen()] = written;
    }
    if (entries.empty()) return;
    std::string bytes = ReadAll(tmp);
    QPDF written;
    written.setSuppressWarnings(true);
    written.processMemoryFile(tmp.c_str(), bytes.data(), bytes.size(), "");
    for (SignEntry* e : entries)
        if (e != nullptr && e->obj.a != 0) LocateEntry(d, bytes, w, written, e);
}

// The secured copy of a full save that never became the file: the document is as plain as before.
void ForgetSecurity(HostDocRec* d) {
    d->secured.reset();
    d->securedBytes.clear();
    d->qpdf->getTrailer().removeKey("/Encrypt");
}
std::string WriteKeepingNumbers(HostDocRec* d, const std::vector<SignEntry*>& entries, QPDFObjectHandle encrypt);

// Whether the file holds a signature: a signed dictionary the file already carries.
bool FileHoldsSignature(HostDocRec* d) {
    for (QPDFObjectHandle& h : d->qpdf->getAllObjects())
        if (IsSignatureDict(h) && h.hasKey("/Contents") && d->savedText.count(h.getObjGen()) != 0) return true;
    return false;
}

// The full rewrite that installs new security, keeping every object's number, as the open
// document numbers it: later saves append to it as to any file, and what a handler computed from
// object numbers holds. QPDFWriter secures a copy in memory first; its /Encrypt, /ID and key are
// taken over, so the file's key is built over the /ID the file carries.
std::string FullKeepingNumbers(HostDocRec* d, const std::vector<SignEntry*>& entries) {
    QPDF& q = *d->qpdf;
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_disable);
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    SetInstalledSecurity(d, w);
    w.write();
    std::shared_ptr<Buffer> written = w.getBufferSharedPointer();
    const std::string user = Password(d->installedSecurity, kSecurityOffsetUserPassword);
    auto securedBytes =
        std::make_unique<std::string>(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    auto secured = std::make_unique<QPDF>();
    secured->setSuppressWarnings(true);
    secured->processMemoryFile("secured", securedBytes->data(), securedBytes->size(), user.c_str());

    // The open document takes the file's /Encrypt (as an object of its own) and /ID; a failure
    // below takes them back.
    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle oldId = trailer.getKey("/ID");
    QPDFObjectHandle id = QPDFObjectHandle::parse(secured->getTrailer().getKey("/ID").unparseResolved());
    QPDFObjectHandle encrypt =
        q.makeIndirectObject(QPDFObjectHandle::parse(secured->getTrailer().getKey("/Encrypt").unparseResolved()));
    trailer.replaceKey("/ID", id);
    trailer.replaceKey("/Encrypt", encrypt);
    secured.reset();
    d->securedBytes = std::move(*securedBytes);
    try {
        // processMemoryFile reads the buffer lazily: read it again over the bytes now kept.
        d->secured = std::make_unique<QPDF>();
        d->secured->setSuppressWarnings(true);
        d->secured->processMemoryFile("secured", d->securedBytes.data(), d->securedBytes.size(), user.c_str());
        return WriteKeepingNumbers(d, entries, encrypt);
    } catch (...) {
        ForgetSecurity(d);
        if (oldId.isNull()) {
            trailer.removeKey("/ID");
        } else {
            trailer.replaceKey("/ID", oldId);
        }
        throw;
    }
}

std::string WriteKeepingNumbers(HostDocRec* d, const std::vector<SignEntry*>& entries, QPDFObjectHandle encrypt) {
    QPDF& q = *d->qpdf;
    QPDFObjectHandle trailer = q.getTrailer();
    Crypt crypt = CryptOf(d);

    const std::string version = d->securedBytes.substr(5, d->securedBytes.find_first_of("\r\n") - 5);
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    Offsets offsets;
    const std::set<QPDFObjGen> reachable = Reachable(q);
    Serialiser s(d, &crypt, &out, 0, &entries);
    Serialiser plain(d, nullptr, &out);
    int maxObj = 0;
    for (QPDFObjectHandle& h : q.getAllObjects()) {
        maxObj = std::max(maxObj, h.getObjectID());
        if (reachable.count(h.getObjGen()) == 0) continue;
        offsets[h.getObjectID()] = {static_cast<std::int64_t>(out.size()), h.getGeneration()};
        s.base = static_cast<std::int64_t>(out.size());
        out += h.getObjGen() == encrypt.getObjGen() ? TopText(plain, h) : TopText(s, h);
    }
    const std::int64_t xrefAt = static_cast<std::int64_t>(out.size());
    out += "xref\n0 1\n0000000000 65535 f\r\n" + XrefSubsections(offsets);
    const std::string t = TrailerKeys(d, trailer);
    out +=
        "trailer\n<</Size " + std::to_string(maxObj + 1) + t + ">>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace

QPDF& SecurityOf(HostDocRec* d) { return d->secured ? *d->secured : *d->qpdf; }

std::int64_t HeaderOffset(const std::string& bytes) {
    std::size_t at = bytes.find("%PDF-");
    return at == std::string::npos || at > 1024 ? 0 : static_cast<std::int64_t>(at);
}

std::string ObjectText(HostDocRec* d, QPDFObjectHandle h) {
    std::string out;
    Serialiser s(d, nullptr, &out);
    s.Value(h, true);
    return out;
}

void SnapshotDoc(HostDocRec* d) {
    d->secured.reset(); // the document read from its file has the file's own security
    d->securedBytes.clear();
    d->savedText.clear();
    d->incremental = false;
    try {
        for (QPDFObjectHandle& h : d->qpdf->getAllObjects())
            d->savedText[h.getObjGen()] = PlainText(d, h);
        d->incremental = true;
    } catch (const std::exception&) {
        d->savedText.clear(); // an object qpdf cannot read: saves are full rewrites
    }
}

void MarkSaved(HostDocRec* d, QPDFObjectHandle h) {
    if (d->incremental && h.isIndirect()) d->savedText[h.getObjGen()] = PlainText(d, h);
}

void KeepFileBeforeSigning(HostDocRec* d, const std::string& target) {
    HostDocRec::BeforeSigning& kept = d->beforeSigning;
    kept = HostDocRec::BeforeSigning{};
    if (!target.empty() && target != d->path) return; // the user's file is not written over
    std::ifstream in(d->path, std::ios::binary);
    if (!in) return;
    kept.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    kept.savedText = d->savedText;
    kept.incremental = d->incremental;
    kept.action = Host::Get().userActions;
    kept.kept = true;
}

namespace {

// The rollback's save: the file as it was before the signing, and the host's knowledge of it.
void RestoreFileBeforeSigning(HostDocRec* d) {
    HostDocRec::BeforeSigning kept = std::move(d->beforeSigning);
    d->beforeSigning = HostDocRec::BeforeSigning{};
    const std::string tmp = d->path + ".acrohost-save";
    try {
        if (!kept.untouched) {
            WriteFileBytes(tmp, kept.bytes);
            Replace(tmp, d->path);
        }
    } catch (const std::exception& e) {
        std::remove(tmp.c_str());
        Record("Error", std::string("save failed: ") + e.what());
        Raise(kErrFileWrite);
    }
    if (d->file) {
        host::FileClose(d->file);
        d->file = nullptr;
    }
    d->savedText = std::move(kept.savedText);
    d->incremental = kept.incremental;
}

} // namespace

void SaveWithEntries(HostDocRec* d, const std::string& target, const std::vector<SignEntry*>& entries, bool signing) {
    // Only the rollback's own save, in the action that signed, puts the file back.
    if (entries.empty() && d->beforeSigning.pending && d->beforeSigning.action == Host::Get().userActions &&
        (target.empty() || target == d->path)) {
        RestoreFileBeforeSigning(d);
        return;
    }
    if (entries.empty()) d->beforeSigning = HostDocRec::BeforeSigning{}; // a later save supersedes it
    std::string path = target.empty() ? d->path : target;
    std::string tmp = path + (signing ? ".acrohost-sign.tmp" : ".acrohost-save");
    const bool secure = !d->installedSecurity.empty();
    bool full = !d->incremental || secure;
    bool keepNumbers = d->incremental && secure;
    if (secure && FileHoldsSignature(d)) {
        // Security is installed by a full rewrite, which would take every signature of the file
        // out of its signed revision.
        Record("Error", "save refused: new security would rewrite a signed file in full");
        Raise(kErrFileWrite);
    }
    HostDocRec::BeforeWork before{d->path, d->savedText, d->incremental, d->fileNumbers, d->installedSecurity};
    const std::string user = keepNumbers ? Password(d->installedSecurity, kSecurityOffsetUserPassword) : "";
    try {
        if (keepNumbers) {
            WriteFileBytes(tmp, FullKeepingNumbers(d, entries));
            d->fileNumbers.clear();
        } else if (full) {
            Full(d, tmp, entries);
        } else {
            WriteFileBytes(tmp, Incremental(d, entries));
            d->fileNumbers.clear(); // an appended section numbers objects as the document does
        }
        if (!signing) Replace(tmp, path);
    } catch (const std::exception& e) {
        std::remove(tmp.c_str());
        Record("Error", std::string("save failed: ") + e.what());
        Raise(kErrFileWrite);
    }
    if (d->file) {
        host::FileClose(d->file);
        d->file = nullptr;
    }
    d->path = path;
    if (signing) {
        d->workPath = tmp;
        d->beforeWork = std::move(before);
    }
    if (full && !keepNumbers) {
        // The written file numbers objects its own way: later saves stay full rewrites.
        d->savedText.clear();
        d->incremental = false;
    } else {
        d->installedSecurity.clear(); // the file carries it now
        if (keepNumbers) d->password = user;
        for (QPDFObjectHandle& h : d->qpdf->getAllObjects())
            d->savedText[h.getObjGen()] = PlainText(d, h);
    }
}

bool EndSigning(HostDocRec* d, bool keep) {
    if (d->workPath.empty()) return true;
    const std::string work = d->workPath;
    d->workPath.clear();
    if (d->file) {
        host::FileClose(d->file);
        d->file = nullptr;
    }
    if (keep) {
        try {
            Replace(work, d->path);
            return true;
        } catch (const std::exception& e) {
            Record("Error", std::string("save failed: ") + e.what());
        }
    }
    std::remove(work.c_str());
    // The target was never written: the host knows the file as it was.
    HostDocRec::BeforeWork& b = d->beforeWork;
    d->path = b.path;
    d->savedText = std::move(b.savedText);
    d->incremental = b.incremental;
    d->fileNumbers = std::move(b.fileNumbers);
    if (d->secured && !b.installedSecurity.empty()) ForgetSecurity(d); // it never reached the target
    d->installedSecurity = std::move(b.installedSecurity);
    d->beforeWork = HostDocRec::BeforeWork{};
    return false;
}

} // namespace acrohost
