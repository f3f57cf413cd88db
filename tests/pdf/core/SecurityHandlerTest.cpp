// Encrypted documents made by qpdf: passwords, decryption of strings and streams
// compared with qpdf --decrypt, permissions, and the refusal of what cannot be read.
#include "pdf/core/SecurityHandler.h"

#include <gtest/gtest.h>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/StandardSecurityHandler.h"
#include "tests/pdf/core/DocumentTestSupport.h"

namespace {

using namespace pdftest;

// Fixture names: each "enc-" file here is opened with the owner password "owner" or the user
// password "user", and the matching "dec-" file holds the same objects unencrypted.
const char* const kVariants[] = {"rc4-40",  "rc4-128",           "rc4-128-clearmeta",
                                 "aes-128", "aes-128-clearmeta", "rc4-128-nomodify"};

TEST(SecurityHandlerTest, PasswordsOpenOrRefuse) {
    struct Case {
        const char* owner;
        const char* user;
        bool opens;
        bool ownerMatched;
    };
    // Each case gives the passwords passed to the document, whether it must open, and whether the
    // owner password must be reported as matched; a null password means none was given.
    const Case cases[] = {
        {nullptr, "user", true, false},
        {"owner", nullptr, true, true},
        {"wrong", "user", true, false},
        // A password known only as the open password, typed where the owner's goes.
        {"user", nullptr, true, false},
        {"wrong", nullptr, false, false},
        {nullptr, "wrong", false, false},
        {nullptr, nullptr, false, false},
    };
    for (const char* variant : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(variant) + " owner=" + (c.owner ? c.owner : "-") +
                         " user=" + (c.user ? c.user : "-"));
            MessageRecorder messages;
            MemDocument doc(Fixture(std::string("enc-") + variant + ".pdf"), c.owner, c.user);
            ASSERT_EQ(doc->IsOk(), c.opens);
            // A refused password must end as docErrEncrypted with exactly one "Incorrect password"
            // report, not as an unsupported-encryption error.
            if (!c.opens) {
                EXPECT_EQ(doc->GetErrorCode(), docErrEncrypted);
                EXPECT_EQ(messages.Count("Incorrect password"), 1);
                continue;
            }
            EXPECT_TRUE(doc->GetXRef()->IsEncrypted());
            // Only the real owner password sets the owner flag; opening through the user password,
            // even when it was typed in the owner slot, leaves it false.
            EXPECT_EQ(doc->GetXRef()->IsOwnerPasswordOk(), c.ownerMatched);
            EXPECT_EQ(messages.Count("Incorrect password"), 0);
        }
    }
}

TEST(SecurityHandlerTest, DecryptedObjectsEqualQpdfDecrypt) {
    for (const char* variant : kVariants) {
        // The no-modify variant is left out of the comparison, so five variants are checked here.
        if (std::string(variant) == "rc4-128-nomodify") continue;
        SCOPED_TRACE(variant);
        MemDocument doc(Fixture(std::string("enc-") + variant + ".pdf"), nullptr, "user");
        MemDocument reference(Fixture(std::string("dec-") + variant + ".pdf"));
        ASSERT_TRUE(doc->IsOk());
        ASSERT_TRUE(reference->IsOk());
        CrossRefTable* table = doc->GetXRef();
        int compared = 0;
        // Walks every object number of the reference file at generation 0; numbers that are null
        // in the reference are skipped rather than compared.
        for (int n = 1; n <= reference->GetXRef()->GetLast(); ++n) {
            PdfObject expected, actual;
            reference->GetXRef()->Fetch(n, 0, &expected);
            table->Fetch(n, 0, &actual);
            if (!expected.IsNull()) {
                EXPECT_EQ(Describe(actual), Describe(expected)) << "object " << n;
                ++compared;
            }
            expected.Free();
            actual.Free();
        }
        // Requires at least 9 real comparisons, so an empty or mostly null reference cannot pass
        // the test trivially.
        EXPECT_GE(compared, 9);
        // The encryption dictionary itself is read as stored.
        PdfObject encrypt, o;
        table->GetTrailerDict()->DictLookup("Encrypt", &encrypt);
        encrypt.DictLookup("O", &o);
        ASSERT_TRUE(o.IsString());
        EXPECT_EQ(o.GetString()->GetLength(), 32);
        std::string raw = Fixture(std::string("enc-") + variant + ".pdf");
        std::string hex;
        // Hex-encodes the first 4 bytes of O with "%02x"; for example a byte 0x0a becomes "0a". If
        // O had been run through decryption, these digits would not appear after "/O <" in the raw
        // file.
        for (int i = 0; i < 4; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x",
                          static_cast<unsigned char>(o.GetString()->GetChar(i)));
            hex += two;
        }
        EXPECT_NE(raw.find("/O <" + hex), std::string::npos) << hex;
        o.Free();
        encrypt.Free();
        // Two pages are reachable only if the page tree was read correctly through the decrypted
        // cross-reference data.
        EXPECT_EQ(doc->GetNumPages(), 2);
    }
}

TEST(SecurityHandlerTest, KeyLengthsAndCiphers) {
    struct Case {
        const char* variant;
        int keyLength;
        int cipher;
        bool encryptMetadata;
    };
    // Key lengths are in bytes: 5 for the 40-bit RC4 file and 16 for every 128-bit file; the
    // clearmeta files report EncryptMetadata false.
    const Case cases[] = {
        {"rc4-40", 5, kCipherRC4, true},
        {"rc4-128", 16, kCipherRC4, true},
        {"rc4-128-clearmeta", 16, kCipherRC4, false},
        {"aes-128", 16, kCipherAES, true},
        {"aes-128-clearmeta", 16, kCipherAES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        MemDocument doc(Fixture(std::string("enc-") + c.variant + ".pdf"), nullptr, "user");
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetXRef()->GetKeyLength(), c.keyLength);
        EXPECT_EQ(doc->GetXRef()->GetEncAlgorithm(), c.cipher);
        EXPECT_EQ(doc->GetXRef()->GetEncryptMetadata(), c.encryptMetadata);
    }
}

TEST(SecurityHandlerTest, EmptyUserPasswordOpensWithoutPassword) {
    // No password is passed at all: the empty user password is enough, and the owner flag stays
    // false.
    MemDocument doc(Fixture("enc-rc4-40-nouser.pdf"));
    ASSERT_TRUE(doc->IsOk());
    EXPECT_FALSE(doc->GetXRef()->IsOwnerPasswordOk());
    // A wrong owner password still opens it with the empty user password.
    MemDocument typed(Fixture("enc-rc4-40-nouser.pdf"), "wrong");
    ASSERT_TRUE(typed->IsOk());
    MemDocument owner(Fixture("enc-rc4-40-nouser.pdf"), "owner");
    ASSERT_TRUE(owner->IsOk());
    EXPECT_TRUE(owner->GetXRef()->IsOwnerPasswordOk());
}

TEST(SecurityHandlerTest, PermissionsDecideChanges) {
    MemDocument user(Fixture("enc-rc4-128-nomodify.pdf"), nullptr, "user");
    ASSERT_TRUE(user->IsOk());
    // With the user password, the no-modify file refuses OkToChange(false); with the owner
    // password, the same call is allowed but OkToChange(true) is still refused. The plain rc4-128
    // file allows even OkToChange(true) to a user.
    EXPECT_FALSE(user->GetXRef()->OkToChange(false));
    MemDocument owner(Fixture("enc-rc4-128-nomodify.pdf"), "owner");
    ASSERT_TRUE(owner->IsOk());
    EXPECT_TRUE(owner->GetXRef()->OkToChange(false));
    EXPECT_FALSE(owner->GetXRef()->OkToChange(true));
    MemDocument open(Fixture("enc-rc4-128.pdf"), nullptr, "user");
    ASSERT_TRUE(open->IsOk());
    EXPECT_TRUE(open->GetXRef()->OkToChange(true));
}

TEST(SecurityHandlerTest, Aes256IsUnsupportedNotAPasswordProblem) {
    for (const char* password : {"user", "owner"}) {
        MessageRecorder messages;
        // The same string goes in both password slots, so neither password can be the reason for
        // the refusal.
        MemDocument doc(Fixture("enc-aes-256.pdf"), password, password);
        EXPECT_FALSE(doc->IsOk());
        // The report names V 5 and R 6, and the error code is unsupported encryption rather than
        // docErrEncrypted.
        EXPECT_EQ(doc->GetErrorCode(), docErrEncryptionUnsupported);
        EXPECT_EQ(messages.Count("Unsupported version/revision (5/6) of Standard security handler"),
                  1)
            << messages.All();
        EXPECT_EQ(messages.Count("Incorrect password"), 0);
    }
}

// A one-page file with the given encryption dictionary as object 4.
std::string WithEncryptDict(const std::string& encrypt) {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
    b.Add(4, encrypt);
    b.Add(5, PdfBuilder::StreamBody("", "plain content"));
    // The trailer points /Encrypt at object 4, so the dictionary passed in is the one the handler
    // reads.
    b.trailerExtra = " /Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> <00>]";
    return b.Build();
}

// 64 hex digits make a 32-byte string, the O and U length the Standard handler accepts; the
// short-O case below uses 62 digits (31 bytes) to trigger "Weird encryption info".
const std::string kO = "<" + std::string(64, 'a') + ">";
const std::string kU = "<" + std::string(64, 'b') + ">";

TEST(SecurityHandlerTest, DictionariesThatCannotBeDecrypted) {
    struct Case {
        const char* name;
        std::string dict;
        const char* message;
    };
    // Each dictionary must be refused with one specific report: an unknown handler name, no
    // /Filter, a 31-byte O, stream and string crypt filters that differ (StdCF against Identity),
    // and revision 5.
    const Case cases[] = {
        {"unknown handler",
         "<< /Filter /FooSecurity /V 1 /R 2 /O " + kO + " /U " + kU + " /P -4 >>",
         "Couldn't find the 'FooSecurity' security handler"},
        {"no filter", "<< /V 1 /R 2 /O " + kO + " /U " + kU + " /P -4 >>",
         "Missing or invalid 'Filter' entry in encryption dictionary"},
        {"short O",
         "<< /Filter /Standard /V 1 /R 2 /O <" + std::string(62, 'a') + "> /U " + kU + " /P -4 >>",
         "Weird encryption info"},
        {"mixed crypt filters",
         "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF "
         "/Identity /O " +
             kO + " /U " + kU + " /P -4 >>",
         "Unsupported version/revision (4/4) of Standard security handler"},
        {"revision 5", "<< /Filter /Standard /V 5 /R 5 /O " + kO + " /U " + kU + " /P -4 >>",
         "Unsupported version/revision (5/5) of Standard security handler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        // Both passwords are given, so each refusal must come from the dictionary itself and never
        // be reported as a password failure.
        MemDocument doc(WithEncryptDict(c.dict), "owner", "user");
        EXPECT_FALSE(doc->IsOk());
        EXPECT_EQ(doc->GetErrorCode(), docErrEncryptionUnsupported);
        EXPECT_EQ(messages.Count(c.message), 1) << messages.All();
        EXPECT_EQ(messages.Count("Incorrect password"), 0);
    }
}

// When both /StmF and /StrF are Identity, nothing is encrypted. The filler O and U values and the
// missing passwords do not stop the file from opening, and stream 5 reads back as its plain text.
TEST(SecurityHandlerTest, IdentityCryptFiltersMeanNoEncryption) {
    MessageRecorder messages;
    MemDocument doc(WithEncryptDict(
        "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 >> >> /StmF /Identity /StrF "
        "/Identity /O " +
        kO + " /U " + kU + " /P -4 >>"));
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_FALSE(doc->GetXRef()->IsEncrypted());
    PdfObject stream;
    doc->GetXRef()->Fetch(5, 0, &stream);
    EXPECT_EQ(Describe(stream), "stream:plain content");
    stream.Free();
}

// The handler's reading of dictionaries, without a document.
PdfObject ParseObject(const std::string& text) {
    // Reads a single object from the start of text through a MemStream and a PdfLexer, with no
    // cross-reference table behind the parser.
    PdfParser parser(
        nullptr,
        new PdfLexer(nullptr, new MemStream(text.data(), 0, uint32_t(text.size()), nullptr)),
        false);
    PdfObject obj;
    parser.GetObject(&obj);
    return obj;
}

TEST(SecurityHandlerTest, FileKeyLengthFromTheDictionary) {
    struct Case {
        std::string dict;
        int keyLength;
        int cipher;
    };
    const std::string ou = " /O " + kO + " /U " + kU + " /P -4";
    // A missing /Length gives 5 bytes. Revision 2 ignores /Length 128 and stays at 5. A
    // crypt-filter /Length of 16 or 128 both give 16 bytes, and /Length 40 is read as bits, giving
    // 40 / 8 = 5.
    const Case cases[] = {
        {"<< /Filter /Standard /V 1 /R 2" + ou + " >>", 5, kCipherRC4},
        {"<< /Filter /Standard /V 2 /R 3 /Length 128" + ou + " >>", 16, kCipherRC4},
        {"<< /Filter /Standard /V 2 /R 3" + ou + " >>", 5, kCipherRC4},
        {"<< /Filter /Standard /V 2 /R 2 /Length 128" + ou + " >>", 5, kCipherRC4},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF "
         "/StdCF /StrF /StdCF" +
             ou + " >>",
         16, kCipherAES},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 128 >> >> /StmF "
         "/StdCF /StrF /StdCF" +
             ou + " >>",
         16, kCipherAES},
        // A crypt filter length given in bits.
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 40 >> >> /StmF "
         "/StdCF /StrF /StdCF" +
             ou + " >>",
         5, kCipherRC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        PdfObject dict = ParseObject(c.dict);
        // Passing nullptr as the first argument shows that the handler reads its key length and
        // cipher from the dictionary alone.
        StandardSecurityHandler handler(nullptr, &dict);
        EXPECT_TRUE(handler.IsSupported());
        EXPECT_EQ(handler.FileKeyLength(), c.keyLength);
        EXPECT_EQ(handler.CipherKind(), c.cipher);
        dict.Free();
    }
}

// /EncryptMetadata false takes effect in the version 4 dictionary; the version 2 dictionary
// ignores it and still reports true.
TEST(SecurityHandlerTest, EncryptMetadataCountsOnlyForVersion4) {
    const std::string ou = " /O " + kO + " /U " + kU + " /P -4";
    PdfObject v4 = ParseObject(
        "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF "
        "/EncryptMetadata false" +
        ou + " >>");
    StandardSecurityHandler h4(nullptr, &v4);
    EXPECT_FALSE(h4.EncryptMetadata());
    PdfObject v2 =
        ParseObject("<< /Filter /Standard /V 2 /R 3 /EncryptMetadata false" + ou + " >>");
    StandardSecurityHandler h2(nullptr, &v2);
    EXPECT_TRUE(h2.EncryptMetadata());
    v4.Free();
    v2.Free();
}

// Stands in for a user answering the password prompt: only the rightAt_-th call gives "user", and
// every other call gives "nope".
class CountingGui : public DocumentGuiData {
public:
    explicit CountingGui(int rightAt) : rightAt_(rightAt) {}
    ByteString* AskPassword() override {
        ++asked;
        return new ByteString(asked == rightAt_ ? "user" : "nope");
    }
    int asked = 0;

private:
    int rightAt_;
};

// With no passwords passed, the GUI is the only source of passwords. It must not be asked again
// after it succeeds, and never more than three times.
TEST(SecurityHandlerTest, TheGuiIsAskedAtMostThreeTimes) {
    {
        CountingGui gui(2);
        MemDocument doc(Fixture("enc-rc4-40.pdf"), nullptr, nullptr, &gui);
        EXPECT_TRUE(doc->IsOk());
        // The second answer is right, so the prompting stops after two questions.
        EXPECT_EQ(gui.asked, 2);
    }
    {
        CountingGui gui(100);
        MessageRecorder messages;
        MemDocument doc(Fixture("enc-rc4-40.pdf"), nullptr, nullptr, &gui);
        EXPECT_FALSE(doc->IsOk());
        // All three answers are wrong, so the file stays closed after three questions, with a
        // single "Incorrect password" report rather than one per try.
        EXPECT_EQ(gui.asked, 3);
        EXPECT_EQ(messages.Count("Incorrect password"), 1);
    }
}

}  // namespace
