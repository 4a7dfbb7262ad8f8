/*
 * Turns a FileOpenFlags word into a CreateFileRequest holding CreateFileW's access, share,
 * disposition and flags, plus two follow-up instructions: a fallback access for a retry and
 * whether to move the file pointer to the end.
 */
#include "cmnos/files/open_flags_win.h"

CreateFileRequest TranslateOpenFlags(FileOpenFlags flags) {
  CreateFileRequest request{};
  // Either bit of kOpenUnsupported clears this, but the other fields are still filled in.
  request.supported = (flags & kOpenUnsupported) == 0;

  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & kOpenWrite) access |= GENERIC_WRITE;
  if (flags & kOpenExecute) access |= GENERIC_EXECUTE;
  if (flags & kOpenDelete) access |= DELETE;
  if (flags & kOpenReadAttributes) access |= FILE_READ_ATTRIBUTES;
  if (flags & kOpenWriteAttributes) access |= FILE_WRITE_ATTRIBUTES;
  request.access = access;
  if ((flags & kOpenWriteAttributesIfAllowed) && !(flags & kOpenWrite)) {
    // Attribute writes are a wish, not a need: a read-only medium or a
    // restrictive ACL must not keep the file from opening for reading.
    request.hasFallbackAccess = true;
    request.fallbackAccess = access;
    // The first attempt adds FILE_WRITE_ATTRIBUTES; the fallback is the access computed above,
    // which still includes it when kOpenWriteAttributes is also set.
    request.access = access | FILE_WRITE_ATTRIBUTES;
  }

  if (flags & kOpenShareRead) request.share |= FILE_SHARE_READ;
  if (flags & kOpenShareWrite) request.share |= FILE_SHARE_WRITE;
  if (flags & kOpenShareDelete) request.share |= FILE_SHARE_DELETE;

  // kOpenCreateAlways wins over kOpenAlways, and kOpenCreateNew has effect only together with it.
  if (flags & kOpenCreateAlways)
    request.disposition = (flags & kOpenCreateNew) ? CREATE_NEW : CREATE_ALWAYS;
  else if (flags & kOpenAlways)
    request.disposition = OPEN_ALWAYS;
  else
    request.disposition = OPEN_EXISTING;

  DWORD extra = 0;
  if (flags & kOpenDeleteOnClose) extra |= FILE_FLAG_DELETE_ON_CLOSE;
  if (flags & (kOpenBackupSemantics | kOpenBackupSemanticsAlt)) extra |= FILE_FLAG_BACKUP_SEMANTICS;
  if (flags & kOpenReparsePoint) extra |= FILE_FLAG_OPEN_REPARSE_POINT;
  // The caching field is a three-bit value compared whole, not a set of bits; values 0 through 3
  // add nothing.
  switch (flags & kOpenCachingField) {
    case kOpenTemporary:
      extra |= FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      break;
    case kOpenRandomAccess:
      extra |= FILE_FLAG_RANDOM_ACCESS;
      break;
    case kOpenSequentialScan:
      extra |= FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case kOpenWriteThrough:
      extra |= FILE_FLAG_WRITE_THROUGH;
      break;
    default:
      break;
  }
  request.flagsAndAttributes = extra;

  // kOpenAlways asks for the move even when kOpenCreateAlways chose the disposition.
  request.moveToEnd = (flags & (kOpenAppend | kOpenAlways)) && !(flags & kOpenKeepPosition);
  return request;
}
