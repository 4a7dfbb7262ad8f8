#include "cmnos/trust/written_place_win.h"

#include <vector>

#include "cmnos/trust/place_facts_win.h"

namespace {

constexpr DWORD kJudgingRights = READ_CONTROL | FILE_READ_ATTRIBUTES;

// The request as the system spells it without short (8.3) names; empty when
// it cannot say.
std::wstring LongFormOf(const std::wstring& path) {
  const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return std::wstring();
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), needed);
  return length == 0 || length >= needed ? std::wstring() : std::wstring(buffer.data(), length);
}

// A drive's root keeps its backslash ("C:" alone names a current folder, and
// "\\?\C:" the volume); any other folder loses a trailing one, which its
// final path never has.
std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':')
    path.pop_back();
  return path;
}

PlaceFault JudgeHandle(HANDLE handle, const std::wstring& path) {
  const PlaceFacts facts = placeFactsSeam().read(handle, path);
  return JudgeWrittenPlace(facts, path, LongFormOf(path), TrustedProcessUser());
}

}  // namespace

std::wstring FullPathOf(const wchar_t* path) {
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path, needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

std::wstring FolderHolding(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  return path.substr(0, slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash);
}

const std::string& TrustedProcessUser() {
  static const std::string user = ProcessUserSid();
  return user;
}

HeldFolder::HeldFolder(const std::wstring& path) {
  // As the system spells the request when it opens it: "." and ".." and
  // repeated separators resolved, so that only links make the final path differ.
  const std::wstring folder = WithoutTrailingSlash(path.empty() ? path : FullPathOf(path.c_str()));
  // No delete sharing: while held, nobody can rename or remove the folder.
  handle_.reset(CreateFileW(folder.c_str(), kJudgingRights | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (!handle_.is_valid()) {
    openError_ = GetLastError();
    return;
  }
  fault_ = JudgeHandle(handle_.get(), folder);
}

WrittenFile OpenWrittenFile(const std::wstring& asked, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            CreateMode mode) {
  WrittenFile result;
  const std::wstring path = asked.empty() ? asked : FullPathOf(asked.c_str());
  // The flag keeps Windows from following a link; where the system follows
  // it anyway, the final path below shows where it led.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD rights = access | kJudgingRights;
  ScopedFileHandle file;
  if (mode == CreateMode::kOpenOrCreate) {
    file.reset(CreateFileW(path.c_str(), rights, share, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file.is_valid() && GetLastError() != ERROR_FILE_NOT_FOUND) {
      result.openError = GetLastError();
      return result;
    }
  }
  if (!file.is_valid()) {
    // Never OPEN_ALWAYS: a name that exists but could not be opened (a
    // dangling link) would be created at the link's target.
    file.reset(CreateFileW(path.c_str(), rights, share, security, CREATE_NEW, flags, nullptr));
    if (!file.is_valid()) {
      result.openError = GetLastError();
      if (result.openError == ERROR_FILE_EXISTS && mode == CreateMode::kOpenOrCreate)
        result.fault = PlaceFault::kLeadsElsewhere;
      return result;
    }
    result.created = true;
  }
  result.fault = JudgeHandle(file.get(), path);
  if (result.fault == PlaceFault::kTrusted) result.file = std::move(file);
  return result;
}
