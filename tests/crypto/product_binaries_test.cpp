// The product reaches libcrypto, libxml2 and xmlsec only through the run-time bindings: none of
// its programs names them among the libraries the dynamic loader must load.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvik {
namespace {

// DT_NEEDED entries of a 64-bit ELF file, read from its dynamic section.
std::vector<std::string> NeededLibraries(const std::string& image) {
    std::vector<std::string> needed;
    Elf64_Ehdr eh;
    if (image.size() < sizeof(eh)) return needed;
    std::memcpy(&eh, image.data(), sizeof(eh));
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << "not a 64-bit ELF file";
        return needed;
    }
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, image.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(sh));
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dyn = section(i);
        if (dyn.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strtab = section(dyn.sh_link);
        for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size;
             off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + dyn.sh_offset + off, sizeof(entry));
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED) {
                needed.emplace_back(image.data() + strtab.sh_offset + entry.d_un.d_val);
            }
        }
    }
    return needed;
}

bool NeedsLibrary(const std::vector<std::string>& needed, const char* prefix) {
    for (const std::string& lib : needed) {
        if (lib.starts_with(prefix)) return true;
    }
    return false;
}

TEST(ProductBinariesTest, NoProgramLinksTheCryptoOrXmlLibraries) {
    // The reader itself: this test program does link libcrypto (its certificate factory).
    EXPECT_TRUE(NeedsLibrary(NeededLibraries(test::ReadBytes("/proc/self/exe")), "libcrypto"));
    int checked = 0;
    for (const char* program : {"tarvikset-cli", "TarvikSet"}) {
        const std::filesystem::path file = test::BinPath(program);
        if (!std::filesystem::exists(file)) continue;
        ++checked;
        const std::vector<std::string> needed = NeededLibraries(test::ReadBytes(file));
        EXPECT_FALSE(needed.empty()) << program;
        for (const char* banned : {"libcrypto", "libxml2", "libxmlsec"}) {
            EXPECT_FALSE(NeedsLibrary(needed, banned)) << program << " needs " << banned;
        }
    }
    if (checked == 0) GTEST_SKIP() << "no product program built";
}

}  // namespace
}  // namespace tarvik
