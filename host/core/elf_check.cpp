/*
 * Tells from the headers alone whether a file is a complete shared object of this word size,
 * without mapping it. sharedObjectFault reads the ELF header, then the program headers, and
 * compares the extents they declare with the file's size. Each step relies on the one before, and
 * the first fault found is returned as text; an empty string means none was found.
 */
#include "zqhost/elf_check.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "zqhost/file_bytes.hpp"

namespace zq {

namespace {

// The native word size's headers: a library of the other one cannot be loaded anyway.
#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

// A short read counts as failure, so after true the whole of `out` is filled.
bool readAt(int fd, std::uint64_t offset, void *out, std::size_t size) {
  return ::pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

}  // namespace

std::string sharedObjectFault(const std::filesystem::path &path) {
  const ReadOnlyFile file(path);
  if (!file.fault().empty()) return file.fault();
  const int fd = file.fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  Ehdr eh{};
  // A 40-byte file that starts with the ELF magic is called truncated; a 3-byte one cannot hold
  // the magic and is no library.
  if (!readAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return size < sizeof eh && size >= SELFMAG && std::memcmp(&eh, ELFMAG, SELFMAG) == 0 ? "truncated ELF header"
                                                                                         : "not a shared library";
  if (eh.e_ident[EI_CLASS] != kClass) return "built for another word size";
  if (eh.e_type != ET_DYN) return "not a shared object";
  // The table is read straight into an array of Phdr, so the entry size must match exactly.
  if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0) return "no program headers";
  if (std::uint64_t{eh.e_phoff} + std::uint64_t{eh.e_phnum} * sizeof(Phdr) > size)
    return "truncated: its program headers end past the file's " + std::to_string(size) + " bytes";
  std::vector<Phdr> segments(eh.e_phnum);
  if (!readAt(fd, eh.e_phoff, segments.data(), segments.size() * sizeof(Phdr)))
    return "cannot read its program headers";
  // p_filesz, not p_memsz: zero-filled memory has no bytes in the file. Offset 4096 with 8192
  // bytes needs a file of at least 12288.
  for (const Phdr &p : segments)
    if (p.p_type == PT_LOAD && std::uint64_t{p.p_offset} + p.p_filesz > size)
      return "truncated: a segment ends at byte " + std::to_string(std::uint64_t{p.p_offset} + p.p_filesz) +
             " of a file of " + std::to_string(size);
  // An offset of 0 means there is no section header table.
  if (eh.e_shoff != 0 && std::uint64_t{eh.e_shoff} + std::uint64_t{eh.e_shnum} * eh.e_shentsize > size)
    return "truncated: its section headers end past the file's " + std::to_string(size) + " bytes";
  return {};
}

}  // namespace zq
