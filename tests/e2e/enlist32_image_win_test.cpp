// The mitigations Enlist32.exe's image asks of the loader, read from its
// headers: it is relocatable and placed at a random base, its data is not
// executable, no section is both writable and executable, everything it
// imports is a DLL the system loads only from its own folder, and its code
// was compiled with the stack protector and fortified runtime calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_tree_win.h"

namespace {

// The image's bytes and its headers, with RVAs turned into file offsets
// through the section table.
class ImageHeaders {
 public:
  explicit ImageHeaders(const std::wstring& path) {
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt_ = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (!nt_ || nt_->Signature != IMAGE_NT_SIGNATURE || nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      nt_ = nullptr;
      return;
    }
    const size_t table = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                         nt_->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i)
      if (const auto* section = At<IMAGE_SECTION_HEADER>(table + i * sizeof(IMAGE_SECTION_HEADER)))
        sections_.push_back(*section);
  }

  const IMAGE_NT_HEADERS32* nt() const { return nt_; }
  const std::vector<IMAGE_SECTION_HEADER>& sections() const { return sections_; }

  // The NUL-terminated text at an RVA; empty when it lies outside the file.
  std::string TextAt(DWORD rva) const {
    const size_t offset = OffsetOf(rva);
    if (offset == 0) return std::string();
    const auto end = std::find(bytes_.begin() + offset, bytes_.end(), '\0');
    return std::string(bytes_.begin() + offset, end);
  }

  // The COFF symbol table's names and their addresses (the build tree's
  // image keeps the table; a release strips it into the .debug file).
  std::map<std::string, DWORD> Symbols() const {
    std::map<std::string, DWORD> symbols;
    const DWORD table = nt_->FileHeader.PointerToSymbolTable;
    const DWORD count = nt_->FileHeader.NumberOfSymbols;
    const size_t strings = static_cast<size_t>(table) + static_cast<size_t>(count) * IMAGE_SIZEOF_SYMBOL;
    if (table == 0 || strings > bytes_.size()) return symbols;
    for (DWORD i = 0; i < count; ++i) {
      const auto* symbol = At<IMAGE_SYMBOL>(table + static_cast<size_t>(i) * IMAGE_SIZEOF_SYMBOL);
      if (!symbol) break;
      std::string name;
      if (symbol->N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(symbol->N.ShortName),
                    strnlen(reinterpret_cast<const char*>(symbol->N.ShortName), 8));
      } else if (strings + symbol->N.Name.Long < bytes_.size()) {
        const char* text = bytes_.data() + strings + symbol->N.Name.Long;
        name.assign(text, strnlen(text, bytes_.size() - strings - symbol->N.Name.Long));
      }
      const SHORT section = symbol->SectionNumber;
      if (section > 0 && static_cast<size_t>(section) <= sections_.size())
        symbols[name] = nt_->OptionalHeader.ImageBase + sections_[section - 1].VirtualAddress + symbol->Value;
      i += symbol->NumberOfAuxSymbols;
    }
    return symbols;
  }

  // How many places the loader relocates hold the address `va`: each is an
  // instruction or pointer of the image that uses what lies there.
  size_t RelocatedReferencesTo(DWORD va) const {
    const IMAGE_DATA_DIRECTORY& table = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    size_t references = 0;
    for (DWORD rva = table.VirtualAddress; rva < table.VirtualAddress + table.Size;) {
      const auto* block = AtRva<IMAGE_BASE_RELOCATION>(rva);
      if (!block || block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION)) break;
      const DWORD entries = (block->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
      for (DWORD i = 0; i < entries; ++i) {
        const WORD* entry = AtRva<WORD>(rva + sizeof(IMAGE_BASE_RELOCATION) + i * sizeof(WORD));
        if (!entry || (*entry >> 12) != IMAGE_REL_BASED_HIGHLOW) continue;
        const DWORD* target = AtRva<DWORD>(block->VirtualAddress + (*entry & 0xFFF));
        if (target && *target == va) ++references;
      }
      rva += block->SizeOfBlock;
    }
    return references;
  }

  template <typename T>
  const T* AtRva(DWORD rva) const {
    const size_t offset = OffsetOf(rva);
    return offset ? At<T>(offset) : nullptr;
  }

 private:
  template <typename T>
  const T* At(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  size_t OffsetOf(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_)
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
        return section.PointerToRawData + (rva - section.VirtualAddress);
    return 0;
  }

  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class Enlist32Image : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(nullptr, image_.nt()) << "not a PE32 image"; }
  const ImageHeaders image_{BuildTreePath(L"registrar/Enlist32.exe")};
};

TEST_F(Enlist32Image, RandomBaseAndNoExecutableData) {
  const IMAGE_NT_HEADERS32& nt = *image_.nt();
  const WORD flags = nt.OptionalHeader.DllCharacteristics;
  EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
  EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
  // A random base needs the relocations in the file.
  EXPECT_FALSE(nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  const IMAGE_DATA_DIRECTORY& relocations = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  EXPECT_NE(0u, relocations.VirtualAddress);
  EXPECT_GT(relocations.Size, 0u);
  for (const IMAGE_SECTION_HEADER& section : image_.sections()) {
    const std::string name(reinterpret_cast<const char*>(section.Name), strnlen(reinterpret_cast<const char*>(section.Name), 8));
    SCOPED_TRACE(name);
    const DWORD writableCode = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
    EXPECT_NE(writableCode, section.Characteristics & writableCode);
  }
}

// Every imported DLL is one of the system's known DLLs, which the loader takes
// from the system folder whatever lies beside the program: nothing the program
// needs before its first instruction can be planted.
TEST_F(Enlist32Image, ImportsOnlyKnownSystemDlls) {
  static const std::set<std::string> kKnownDlls = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                                                   "shell32.dll",  "shlwapi.dll",  "user32.dll"};
  const IMAGE_DATA_DIRECTORY& imports = image_.nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(0u, imports.VirtualAddress);
  std::set<std::string> names;
  for (DWORD rva = imports.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = image_.AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
    ASSERT_NE(nullptr, descriptor);
    if (descriptor->Name == 0) break;
    names.insert(Lower(image_.TextAt(descriptor->Name)));
  }
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(1u, kKnownDlls.count(name)) << name;
  // Nothing is loaded later behind the loader's back either.
  EXPECT_EQ(0u, image_.nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size);
}

// A stack buffer overrun ends the program in the guard's check instead of
// returning to an address the input chose; copies whose sizes the compiler
// sees go through the runtime's checked forms. The guard's runtime alone
// (libssp, which the fortified calls need too) reads the guard in a handful
// of places; code compiled with the protector reads it in every function
// with an array on its stack.
TEST_F(Enlist32Image, CompiledWithStackProtectorAndFortifiedCalls) {
  const std::map<std::string, DWORD> symbols = image_.Symbols();
  ASSERT_FALSE(symbols.empty()) << "the build tree's image has no symbol table";
  ASSERT_EQ(1u, symbols.count("___stack_chk_guard"));
  EXPECT_EQ(1u, symbols.count("___stack_chk_fail"));
  EXPECT_GE(image_.RelocatedReferencesTo(symbols.at("___stack_chk_guard")), 50u);
  const bool fortified = std::any_of(symbols.begin(), symbols.end(), [](const auto& symbol) {
    const std::string& name = symbol.first;
    return name.size() > 7 && name.compare(0, 3, "___") == 0 && name.compare(name.size() - 4, 4, "_chk") == 0;
  });
  EXPECT_TRUE(fortified) << "no checked runtime call (__memcpy_chk, ...) was linked";
}

}  // namespace
