// The few PKCS#11 types, constants and function-list entries kpxsign calls
// and the tests' module answers, written from the public interface
// definition. The function list is declared only up to C_GenerateKeyPair: the
// module owns the structure and we only read through its pointer, so the
// entries after the last one we call may stay undeclared. A Windows module
// packs the structures to 1 byte, as the standard's headers do there; on the
// build host they keep their natural layout.
#pragma once

#pragma pack(push)
#if defined(_WIN32)
#pragma pack(1)
#endif

// Every handle, flag and result is a CK_ULONG. Its width follows the platform's unsigned long, and
// every struct offset below depends on it matching the module's own definition.
typedef unsigned long CK_ULONG;
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_ULONG CK_FLAGS;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef unsigned char CK_BYTE;
typedef unsigned char CK_BBOOL;

// Result codes as the module returns them. Initialise treats CKR_CRYPTOKI_ALREADY_INITIALIZED as
// success, and CKR_CANT_LOCK as the cue to initialise again without threads.
constexpr CK_RV CKR_OK = 0x0;
constexpr CK_RV CKR_FUNCTION_FAILED = 0x6;
constexpr CK_RV CKR_CANT_LOCK = 0xA;
constexpr CK_RV CKR_ATTRIBUTE_SENSITIVE = 0x11;
constexpr CK_RV CKR_ATTRIBUTE_TYPE_INVALID = 0x12;
constexpr CK_RV CKR_KEY_HANDLE_INVALID = 0x60;
constexpr CK_RV CKR_MECHANISM_INVALID = 0x70;
constexpr CK_RV CKR_OPERATION_NOT_INITIALIZED = 0x91;
constexpr CK_RV CKR_PIN_INCORRECT = 0xA0;
constexpr CK_RV CKR_PIN_LOCKED = 0xA4;
constexpr CK_RV CKR_USER_ALREADY_LOGGED_IN = 0x100;
constexpr CK_RV CKR_BUFFER_TOO_SMALL = 0x150;
constexpr CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

// These flags come from separate spaces and share values: 0x2 is both CKF_OS_LOCKING_OK for
// C_Initialize and CKF_RW_SESSION for C_OpenSession, and 0x4 is both CKF_SERIAL_SESSION and the
// token-info flag CKF_LOGIN_REQUIRED. Test each one only against its own field.
constexpr CK_FLAGS CKF_OS_LOCKING_OK = 0x2;  // C_Initialize flag
constexpr CK_FLAGS CKF_RW_SESSION = 0x2;
constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x4;
constexpr CK_FLAGS CKF_LOGIN_REQUIRED = 0x4;  // token flag
constexpr CK_FLAGS CKF_TOKEN_INITIALIZED = 0x400;
constexpr CK_FLAGS CKF_USER_PIN_LOCKED = 0x40000;
// The userType passed to C_Login.
constexpr CK_ULONG CKU_USER = 1;

// Object class and key type values, matched through the CKA_CLASS and CKA_KEY_TYPE attributes.
constexpr CK_ULONG CKO_PUBLIC_KEY = 2;
constexpr CK_ULONG CKO_PRIVATE_KEY = 3;
constexpr CK_ULONG CKK_DSA = 1;
constexpr CK_MECHANISM_TYPE CKM_DSA_KEY_PAIR_GEN = 0x10;
constexpr CK_MECHANISM_TYPE CKM_DSA = 0x11;
constexpr CK_MECHANISM_TYPE CKM_DSA_PARAMETER_GEN = 0x2000;
// A CK_BBOOL is one byte, so a boolean attribute points at one of these with length 1.
constexpr CK_BBOOL CK_TRUE = 1;
constexpr CK_BBOOL CK_FALSE = 0;

// Attribute types that name the fields of a template or of a C_GetAttributeValue request.
constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x0;
constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x1;
constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x2;
constexpr CK_ATTRIBUTE_TYPE CKA_LABEL = 0x3;
constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x11;
constexpr CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
constexpr CK_ATTRIBUTE_TYPE CKA_SENSITIVE = 0x103;
constexpr CK_ATTRIBUTE_TYPE CKA_SIGN = 0x108;
constexpr CK_ATTRIBUTE_TYPE CKA_VERIFY = 0x10A;
constexpr CK_ATTRIBUTE_TYPE CKA_PRIME = 0x130;
constexpr CK_ATTRIBUTE_TYPE CKA_SUBPRIME = 0x131;
constexpr CK_ATTRIBUTE_TYPE CKA_BASE = 0x132;
constexpr CK_ATTRIBUTE_TYPE CKA_PRIME_BITS = 0x133;
constexpr CK_ATTRIBUTE_TYPE CKA_SUB_PRIME_BITS = 0x134;
constexpr CK_ATTRIBUTE_TYPE CKA_EXTRACTABLE = 0x162;

struct CK_VERSION {
  CK_BYTE major, minor;
};

// The module writes this whole structure in C_GetTokenInfo, so every field must be declared in the
// standard's order even if it is never read. The text fields are fixed-width arrays, not
// null-terminated strings.
struct CK_TOKEN_INFO {
  CK_BYTE label[32];
  CK_BYTE manufacturerID[32];
  CK_BYTE model[16];
  CK_BYTE serialNumber[16];
  CK_FLAGS flags;
  CK_ULONG ulMaxSessionCount, ulSessionCount, ulMaxRwSessionCount, ulRwSessionCount;
  CK_ULONG ulMaxPinLen, ulMinPinLen;
  CK_ULONG ulTotalPublicMemory, ulFreePublicMemory, ulTotalPrivateMemory, ulFreePrivateMemory;
  CK_VERSION hardwareVersion, firmwareVersion;
  CK_BYTE utcTime[16];
};

// One template entry: a type, a pointer to the value and its length in bytes.
struct CK_ATTRIBUTE {
  CK_ATTRIBUTE_TYPE type;
  void* pValue;
  CK_ULONG ulValueLen;
};

// The mechanism to use, with its parameter block. A mechanism that takes no parameter gets a null
// pointer and length 0.
struct CK_MECHANISM {
  CK_MECHANISM_TYPE mechanism;
  void* pParameter;
  CK_ULONG ulParameterLen;
};

using CK_ANY_FN = CK_RV (*)();  // an entry we never call

// C_Initialize's arguments; we never pass mutex functions of our own.
struct CK_C_INITIALIZE_ARGS {
  // windows.h takes the standard names (CreateMutex, ...) as macros.
  CK_ANY_FN createMutex, destroyMutex, lockMutex, unlockMutex;
  // Initialise zero-fills this structure, so the mutex pointers and pReserved are null, and sets
  // only CKF_OS_LOCKING_OK here.
  CK_FLAGS flags;
  void* pReserved;
};

using CK_NOTIFY = CK_RV (*)(CK_SESSION_HANDLE, CK_ULONG, void*);

// The entries are in the standard's order. Each CK_ANY_FN placeholder fills one pointer slot so
// that later entries land at the module's offsets. Dropping or reordering one would make every
// later call reach the wrong function.
struct CK_FUNCTION_LIST {
  CK_VERSION version;
  CK_RV (*C_Initialize)(void* initArgs);
  CK_RV (*C_Finalize)(void* reserved);
  // C_GetFunctionList is only a placeholder here, because the list itself is reached through the
  // exported symbol.
  CK_ANY_FN C_GetInfo, C_GetFunctionList;
  CK_RV (*C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID* slots, CK_ULONG* count);
  CK_ANY_FN C_GetSlotInfo;
  CK_RV (*C_GetTokenInfo)(CK_SLOT_ID slot, CK_TOKEN_INFO* info);
  CK_RV (*C_GetMechanismList)(CK_SLOT_ID slot, CK_MECHANISM_TYPE* mechanisms, CK_ULONG* count);
  CK_ANY_FN C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN;
  // Opens a session on a slot. The flags come from the session flag space, CKF_SERIAL_SESSION and
  // optionally CKF_RW_SESSION.
  CK_RV (*C_OpenSession)(CK_SLOT_ID slot, CK_FLAGS flags, void* application, CK_NOTIFY notify,
                         CK_SESSION_HANDLE* session);
  CK_RV (*C_CloseSession)(CK_SESSION_HANDLE session);
  CK_ANY_FN C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState;
  CK_RV (*C_Login)(CK_SESSION_HANDLE session, CK_ULONG userType, CK_BYTE* pin, CK_ULONG pinLength);
  CK_ANY_FN C_Logout, C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize;
  CK_RV (*C_GetAttributeValue)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                               CK_ULONG count);
  CK_ANY_FN C_SetAttributeValue;
  // The object search is three calls in a row on one session: Init with a template, FindObjects,
  // then Final.
  CK_RV (*C_FindObjectsInit)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ, CK_ULONG count);
  CK_RV (*C_FindObjects)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount,
                         CK_ULONG* count);
  CK_RV (*C_FindObjectsFinal)(CK_SESSION_HANDLE session);
  CK_ANY_FN C_EncryptInit, C_Encrypt, C_EncryptUpdate, C_EncryptFinal;
  CK_ANY_FN C_DecryptInit, C_Decrypt, C_DecryptUpdate, C_DecryptFinal;
  CK_ANY_FN C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey, C_DigestFinal;
  // C_SignInit picks the mechanism and the key, and C_Sign then signs one piece of data in a
  // single call.
  CK_RV (*C_SignInit)(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key);
  CK_RV (*C_Sign)(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG dataLength, CK_BYTE* signature,
                  CK_ULONG* signatureLength);
  CK_ANY_FN C_SignUpdate, C_SignFinal, C_SignRecoverInit, C_SignRecover;
  CK_ANY_FN C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal, C_VerifyRecoverInit, C_VerifyRecover;
  CK_ANY_FN C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate, C_DecryptVerifyUpdate;
  CK_RV (*C_GenerateKey)(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                         CK_OBJECT_HANDLE* key);
  // This is the last entry declared, and the structure ends here because nothing after it is
  // called.
  CK_RV (*C_GenerateKeyPair)(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate,
                             CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                             CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey);
};

using CK_C_GetFunctionList = CK_RV (*)(CK_FUNCTION_LIST** list);

#pragma pack(pop)
