// The base URL: what is read as an address, how names are joined below it, which download
// pages count as on its host; the preference that holds it.
#include <wx/confbase.h>
#include <wx/fileconf.h>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "ui/BaseUrl.h"
#include "ui/Prefs.h"

namespace {

using Orvane::BaseUrl;

// Each case gives the text, whether Parse accepts it, and the expected host, port and path; every
// refused text must leave the url empty, so no partial address survives a failure.
TEST(BaseUrl, ReadsHttpAddressesAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"", true, "", 80, ""},
        {"http://updates.example.org", true, "updates.example.org", 80, "/"},
        {"HTTP://127.0.0.1:8080/kompax", true, "127.0.0.1", 8080, "/kompax/"},
        {"http://host/a/b/", true, "host", 80, "/a/b/"},
        {"https://host/", false, "", 0, ""},
        {"ftp://host/", false, "", 0, ""},
        {"host/", false, "", 0, ""},
        {"http://", false, "", 0, ""},
        {"http://user@host/", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:65536/", false, "", 0, ""},
        {"http://host:80x/", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
        {"http://host/?q=1", false, "", 0, ""},
        {"http://ho\nst/", false, "", 0, ""},
        {"http://h\xc3\xa9st/", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BaseUrl url;
        // An assertion here ends the test at the first wrong verdict, because the later checks
        // read fields that a wrong verdict leaves meaningless.
        ASSERT_EQ(BaseUrl::Parse(c.text, url), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(url.IsEmpty());
            continue;
        }
        EXPECT_EQ(url.Host(), c.host);
        // The empty text is accepted but yields an empty url, so its port and path are not
        // compared.
        if (url.IsEmpty()) continue;
        EXPECT_EQ(url.Port(), c.port);
        EXPECT_EQ(url.Path(), c.path);
    }
}

// Host matching ignores case, port and whether http or https is used. A name that only begins with
// the base host does not match, and neither does a link without http. An empty BaseUrl matches no
// host and joins to nothing.
TEST(BaseUrl, JoinsNamesAndKnowsItsHost) {
    BaseUrl url;
    ASSERT_TRUE(BaseUrl::Parse("http://Updates.Example.org:8080/kompax", url));
    // Parse ends the path with a slash, so joining a relative name gives exactly one slash between
    // the parts.
    EXPECT_EQ(url.PathOf("services/crash_upload.php"), "/kompax/services/crash_upload.php");
    EXPECT_EQ(url.Join("rss/PDF_Kompax_Linux.xml"),
              "http://Updates.Example.org:8080/kompax/rss/PDF_Kompax_Linux.xml");
    EXPECT_TRUE(url.IsOnSameHost("https://updates.example.org/download/"));
    EXPECT_TRUE(url.IsOnSameHost("http://UPDATES.example.org:9000/x"));
    EXPECT_FALSE(url.IsOnSameHost("http://updates.example.org.evil.net/"));
    EXPECT_FALSE(url.IsOnSameHost("file:///usr/bin/xterm"));
    EXPECT_FALSE(url.IsOnSameHost("javascript:alert(1)"));
    EXPECT_FALSE(BaseUrl().IsOnSameHost("http://updates.example.org/"));
    EXPECT_EQ(BaseUrl().Join("x"), "");
}

TEST(BaseUrlPreference, EmptyByDefaultRefusesNonAddressesAndIsStored) {
    kompax_test::Scratch scratch("base-url");
    const auto file = scratch / "prefs.conf";
    // Points the global wx configuration at a scratch file so that KompaxPrefs reads and writes
    // there; Set returns the previous object, which is deleted.
    delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane", file.string(), wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
    {
        KompaxPrefs prefs;
        EXPECT_TRUE(prefs.baseUrl.empty());
        // Each refusal leaves baseUrl as it was, here still empty.
        EXPECT_FALSE(prefs.SetBaseUrl("https://secure.example.org/"));
        EXPECT_FALSE(prefs.SetBaseUrl("not an address"));
        EXPECT_TRUE(prefs.baseUrl.empty());
        EXPECT_TRUE(prefs.SetBaseUrl("http://127.0.0.1:8000/"));
        EXPECT_EQ(prefs.baseUrl, "http://127.0.0.1:8000/");
    }
    // Checked after prefs is destroyed: the file holds the accepted address under base_url.
    EXPECT_NE(kompax_test::ReadAll(file).find("base_url=http://127.0.0.1:8000/"),
              std::string::npos);
    // Detaching and deleting the file configuration ends its hold on the file before the file is
    // overwritten by hand.
    delete wxConfigBase::Set(nullptr);
    // A stored text that is no address means no network.
    kompax_test::WriteAll(file, "base_url=file:///etc/passwd\n");
    delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane", file.string(), wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
    {
        KompaxPrefs prefs;
        // The refused stored value does not survive loading.
        EXPECT_TRUE(prefs.baseUrl.empty());
    }
    delete wxConfigBase::Set(nullptr);
}

}  // namespace
