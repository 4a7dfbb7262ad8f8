/*
 * Checks the URI parser against a table of URIs, each with either its exact error text or the
 * token, object, id, pin-source and module-path it should yield. Further tests check that
 * UriForMessage masks the query and path PINs, and that IsPkcs11Uri needs the scheme at the start
 * in any case.
 */
#include "tools/pkcs11/pkcs11_uri.h"

#include <gtest/gtest.h>

namespace {

TEST(Pkcs11Uri, EachUriParsesOrIsRefusedWithItsReason) {
  // One row per URI; a null id means the URI sets no id= at all.
  static const struct {
    const char* uri;
    const char* error;  // empty: parses
    const char* token;
    const char* object;
    const char* id;  // the decoded id bytes as text; null: no id
    const char* pinSource;
    const char* modulePath;
  } kCases[] = {
      {"pkcs11:token=release;object=v2", "", "release", "v2", nullptr, "", ""},
      {"PKCS11:object=a%20b;id=%01%aB", "", "", "a b", "\x01\xab", "", ""},
      {"pkcs11:token=t;type=private?pin-source=file:/run/pin&module-path=/m.so", "", "t", "", nullptr, "/run/pin",
       "/m.so"},
      {"pkcs11:?pin-source=/run/pin", "", "", "", nullptr, "/run/pin", ""},
      {"pkcs11:", "", "", "", nullptr, "", ""},
      {"pkcs11:id=", "", "", "", "", "", ""},
      {"pkcs:token=t", "not a pkcs11: URI", "", "", nullptr, "", ""},
      {"pkcs11:token", "\"token\" is not name=value", "", "", nullptr, "", ""},
      {"pkcs11:token=a;;object=b", "\"\" is not name=value", "", "", nullptr, "", ""},
      {"pkcs11:token=a;token=b", "token is given twice", "", "", nullptr, "", ""},
      {"pkcs11:object=%4", "bad percent escape in object", "", "", nullptr, "", ""},
      {"pkcs11:object=%zz", "bad percent escape in object", "", "", nullptr, "", ""},
      {"pkcs11:colour=red", "unknown attribute colour", "", "", nullptr, "", ""},
      {"pkcs11:token=t?object=o", "unknown attribute in the query (?...)", "", "", nullptr, "", ""},
      {"pkcs11:token=t?4321", "an attribute of the query (?...) is not name=value", "", "", nullptr, "", ""},
      {"pkcs11:token=t?4321=%zz", "bad percent escape in an attribute of the query (?...)", "", "", nullptr, "", ""},
      {"pkcs11:?pin-source=a&pin-source=b", "pin-source is given twice", "", "", nullptr, "", ""},
      {"pkcs11:type=key", "unknown type key", "", "", nullptr, "", ""},
      {"pkcs11:token=t?pin-value=1234",
       "pin-value is refused: a PIN never goes on the command line (use pin-source or --pin-file)", "", "", nullptr,
       "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    Pkcs11Uri uri;
    std::string error;
    // An empty error string means the row expects the parse to succeed.
    EXPECT_EQ(*c.error == 0, ParsePkcs11Uri(c.uri, &uri, &error));
    // The text must match exactly, so a successful parse must leave error empty.
    EXPECT_EQ(c.error, error);
    // Fields are only checked for URIs that parse.
    if (*c.error) continue;
    EXPECT_EQ(c.token, uri.token);
    EXPECT_EQ(c.object, uri.object);
    EXPECT_EQ(c.id != nullptr, uri.hasId);
    if (c.id) {
      // Compares the bytes through std::string: "%01%aB" must give the bytes 0x01 0xab.
      EXPECT_EQ(std::string(c.id), std::string(uri.id.begin(), uri.id.end()));
    }
    EXPECT_EQ(c.pinSource, uri.pinSource);
    EXPECT_EQ(c.modulePath, uri.modulePath);
  }
}

TEST(Pkcs11Uri, MessagesShowNoQuery) {
  EXPECT_EQ("pkcs11:token=t;object=o", UriForMessage("pkcs11:token=t;object=o"));
  // The whole query is hidden, module-path included.
  EXPECT_EQ("pkcs11:token=t?...", UriForMessage("pkcs11:token=t?pin-value=4321&module-path=/m.so"));
  EXPECT_EQ("pkcs11:?...", UriForMessage("pkcs11:?pin-source=/run/pin"));
  // A pin-value placed in the path is masked while the other path parts stay as written.
  EXPECT_EQ("pkcs11:token=t;pin-value=...;object=o", UriForMessage("pkcs11:token=t;pin-value=4321;object=o"));
  EXPECT_EQ("PKCS11:pin-value=...?...", UriForMessage("PKCS11:pin-value=4321?module-path=/m.so"));
}

TEST(Pkcs11Uri, TellsTokenKeysFromKeyFiles) {
  EXPECT_TRUE(IsPkcs11Uri("pkcs11:token=t"));
  EXPECT_TRUE(IsPkcs11Uri("Pkcs11:"));
  EXPECT_FALSE(IsPkcs11Uri("pkcs11"));
  // The scheme must stand at the start of the text, not anywhere inside it.
  EXPECT_FALSE(IsPkcs11Uri("keys/pkcs11:key.txt"));
}

}  // namespace
