/*
 * Makes DSA keys inside a token and reads their public halves back. GenerateTokenDsaKey refuses a
 * URI with no label and a label (plus id) that already matches a key. Otherwise GenerateParameters
 * has the token make domain parameters with CKM_DSA_PARAMETER_GEN, reads p, q and g back through
 * ReadNumbers and checks their sizes; these go into the public template for CKM_DSA_KEY_PAIR_GEN.
 * ReadTokenDsaPublicKey needs exactly one matching public key of type DSA and reads p, q, g and y.
 * All numbers are big-endian byte vectors without leading zero bytes.
 */
#include "tools/pkcs11/token_dsa_keys.h"

#include <vector>

namespace {

using Number = std::vector<std::uint8_t>;

// Reads big-endian attributes of an object, each without leading zero bytes.
bool ReadNumbers(const TokenSession& session, CK_OBJECT_HANDLE object, const CK_ATTRIBUTE_TYPE* types,
                 Number* out[], size_t count) {
  // Each attribute takes two calls: the first, with a null pValue, learns the length, and the
  // second fills a vector of that length.
  for (size_t i = 0; i < count; ++i) {
    CK_ATTRIBUTE attribute = {types[i], nullptr, 0};
    CK_FUNCTION_LIST* f = session.functions();
    if (f->C_GetAttributeValue(session.handle(), object, &attribute, 1) != CKR_OK) return false;
    out[i]->resize(attribute.ulValueLen);
    attribute.pValue = out[i]->data();
    if (f->C_GetAttributeValue(session.handle(), object, &attribute, 1) != CKR_OK) return false;
    // Strips leading zero bytes: {0x00, 0x00, 0x81} becomes {0x81}, and an all-zero value becomes
    // empty.
    size_t skip = 0;
    while (skip < out[i]->size() && (*out[i])[skip] == 0) ++skip;
    out[i]->erase(out[i]->begin(), out[i]->begin() + skip);
  }
  return true;
}

// Domain parameters made in the token, as a session object that goes with the session.
bool GenerateParameters(const TokenSession& session, unsigned primeBits, Number* p, Number* q, Number* g,
                        std::string* error) {
  CK_ULONG objectClass = 6;  // CKO_DOMAIN_PARAMETERS
  CK_ULONG keyType = CKK_DSA, bits = primeBits;
  CK_BBOOL onToken = CK_FALSE;
  CK_ATTRIBUTE parameters[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                               {CKA_KEY_TYPE, &keyType, sizeof keyType},
                               {CKA_TOKEN, &onToken, sizeof onToken},
                               {CKA_PRIME_BITS, &bits, sizeof bits}};
  CK_MECHANISM mechanism = {CKM_DSA_PARAMETER_GEN, nullptr, 0};
  CK_OBJECT_HANDLE object = 0;
  // The count 4 must match the number of entries in parameters.
  const CK_RV rv = session.functions()->C_GenerateKey(session.handle(), &mechanism, parameters, 4, &object);
  static const CK_ATTRIBUTE_TYPE kTypes[] = {CKA_PRIME, CKA_SUBPRIME, CKA_BASE};
  Number* numbers[] = {p, q, g};
  // rv is tested first, so ReadNumbers never reads from an object that was not made.
  if (rv != CKR_OK || !ReadNumbers(session, object, kTypes, numbers, 3)) {
    *error = "the token could not make the domain parameters (" + Pkcs11ResultText(rv) + ")";
    return false;
  }
  // The token picks q's size from p's (it takes no CKA_SUB_PRIME_BITS); the
  // forms need 160 bits beside 1024, 256 beside 2048.
  const size_t wantedBytes = primeBits == 1024 ? 20 : 32;
  if (p->size() * 8 == primeBits && q->size() == wantedBytes) return true;
  *error = "the token made parameters of the wrong size: a " + std::to_string(p->size() * 8) + "-bit p and a " +
           std::to_string(q->size() * 8) + "-bit q";
  return false;
}

}  // namespace

// Runs in three steps: the checks on the URI, the domain parameters, and then the key pair
// generated over them.
bool GenerateTokenDsaKey(const TokenSession& session, const Pkcs11Uri& uri, unsigned primeBits, std::string* error) {
  CK_OBJECT_HANDLE existing = 0;
  if (uri.object.empty()) {
    *error = "name the new key with object= (and id= if wanted)";
    return false;
  }
  // Find matches on the label and, when id= is given, on the id together with it. A count of one
  // or two in either class refuses the URI.
  if (session.Find(CKO_PRIVATE_KEY, uri, &existing) != 0 || session.Find(CKO_PUBLIC_KEY, uri, &existing) != 0) {
    *error = "the token already holds a key that the URI names";
    return false;
  }
  Number p, q, g;
  if (!GenerateParameters(session, primeBits, &p, &q, &g, error)) return false;
  // Copies are needed because CK_ATTRIBUTE takes non-const pointers while uri is const. The check
  // above ensures the label is not empty, so &label[0] points into it.
  std::string label = uri.object;
  Number id = uri.id;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  // CKA_TOKEN is true, so the pair persists on the token, unlike the session-only parameters.
  std::vector<CK_ATTRIBUTE> common = {{CKA_TOKEN, &yes, 1}, {CKA_LABEL, &label[0], label.size()}};
  // CKA_ID is set only when the URI has id=; "id=" gives an empty CKA_ID.
  if (uri.hasId) common.push_back({CKA_ID, id.data(), id.size()});
  std::vector<CK_ATTRIBUTE> publicTemplate = common, privateTemplate = common;
  // The public half carries p, q and g. These vectors and yes/no must stay alive until
  // C_GenerateKeyPair returns, since the templates only point at them.
  publicTemplate.insert(publicTemplate.end(), {{CKA_VERIFY, &yes, 1},
                                               {CKA_PRIME, p.data(), p.size()},
                                               {CKA_SUBPRIME, q.data(), q.size()},
                                               {CKA_BASE, g.data(), g.size()}});
  // The private half is private, sign-only, sensitive and not extractable.
  privateTemplate.insert(privateTemplate.end(), {{CKA_PRIVATE, &yes, 1},
                                                 {CKA_SIGN, &yes, 1},
                                                 {CKA_SENSITIVE, &yes, 1},
                                                 {CKA_EXTRACTABLE, &no, 1}});
  CK_MECHANISM mechanism = {CKM_DSA_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  const CK_RV rv = session.functions()->C_GenerateKeyPair(session.handle(), &mechanism, publicTemplate.data(),
                                                          publicTemplate.size(), privateTemplate.data(),
                                                          privateTemplate.size(), &publicKey, &privateKey);
  if (rv == CKR_OK) return true;
  *error = "the token could not make the key pair (" + Pkcs11ResultText(rv) + ")";
  return false;
}

bool ReadTokenDsaPublicKey(const TokenSession& session, const Pkcs11Uri& uri, DsaPrivateKey* out,
                           std::string* error) {
  CK_OBJECT_HANDLE object = 0;
  const int found = session.Find(CKO_PUBLIC_KEY, uri, &object);
  if (found != 1) {
    *error = found == 0 ? "no public key in the token matches the URI"
                        : "more than one public key in the token matches the URI; name one with object= or id=";
    return false;
  }
  CK_ULONG keyType = 0;
  CK_ATTRIBUTE typeAttribute = {CKA_KEY_TYPE, &keyType, sizeof keyType};
  static const CK_ATTRIBUTE_TYPE kTypes[] = {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE};
  Number* numbers[] = {&out->p, &out->q, &out->g, &out->y};
  // The key type is read first, and a non-DSA key skips the number reads. For a DSA public key,
  // CKA_VALUE is y.
  if (session.functions()->C_GetAttributeValue(session.handle(), object, &typeAttribute, 1) != CKR_OK ||
      keyType != CKK_DSA || !ReadNumbers(session, object, kTypes, numbers, 4)) {
    *error = "the public key the URI names is not a DSA key";
    return false;
  }
  // out holds a public key only, so x is emptied.
  out->x.clear();
  return true;
}
