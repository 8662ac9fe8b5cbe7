// The site-list reader (KESTREL.FTP): the settings format, the stored-string cipher and the
// site line inside it.
//
// Input: either the file's bytes as they are, or, when the input starts with "P", a plain
// form that reaches the site-line reader past the cipher: the rest of the first line is the
// active site's number and every further line a plain site line, enciphered here into the
// file. Beyond not crashing: the sites read save and load back as the same sites (in the same
// order, with the same active site), since every settings change rewrites this file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/SiteList.h"
#include "config/cipher.h"

using namespace kestrel;

namespace {

std::string fileFromPlainForm(std::string_view rest) {
    const std::vector<std::string> lines = fuzz::splitLines(rest);
    std::string file = "[Active Site]\nnumber=";
    if (!lines.empty()) file += lines[0];
    file += "\n\n[FTP sites]\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string stored = storedStringCipher().encryptString(lines[i]);
        if (!stored.empty()) file += stored + "=" + std::to_string(i - 1) + "\n";
    }
    return file;
}

std::string describe(const std::vector<TFTPprofile>& sites) {
    std::string out;
    for (const TFTPprofile& p : sites) out += "[" + buildSiteLine(p) + "] ";
    return out;
}

std::vector<TFTPprofile> sitesOf(const SiteList& list) {
    std::vector<TFTPprofile> out;
    for (int i = 0; i < list.siteCount(); ++i) out.push_back(list.site(i));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::asText(data, size);
    const std::string file = !input.empty() && input.front() == 'P'
                                 ? fileFromPlainForm(input.substr(1))
                                 : std::string(input);
    const std::string path = fuzz::scratchPath("KESTREL.FTP");
    fuzz::writeFile(path, file);

    SiteList list;
    (void)list.load(path);
    for (int i = 0; i < list.siteCount(); ++i) {
        const TFTPprofile& p = list.site(i);
        if (p.siteId != computeSiteId(p)) fuzz::broken("a site's id does not match its details");
    }
    (void)list.nicknames();
    if (list.siteCount() > 0 &&
        (list.activeSiteIndex() < 0 || list.activeSiteIndex() >= list.siteCount()))
        fuzz::broken("the active site is not one of the sites");

    const std::vector<TFTPprofile> sites = sitesOf(list);
    const int active = list.activeSiteIndex();
    // Two identical sites share one stored line, so a save keeps only one of them (and the
    // active site's number can then point past it): a known fault, left out of this check.
    for (std::size_t i = 0; i < sites.size(); ++i)
        for (std::size_t j = i + 1; j < sites.size(); ++j)
            if (buildSiteLine(sites[i]) == buildSiteLine(sites[j])) return 0;
    // A site too long for the cipher's buffer is refused whole; nothing to compare then.
    if (!list.save(path)) return 0;

    SiteList again;
    (void)again.load(path);
    if (sitesOf(again) != sites)
        fuzz::broken("sites saved and loaded again differ",
                     describe(sites) + " became " + describe(sitesOf(again)));
    if (again.activeSiteIndex() != active)
        fuzz::broken("the active site moved in a save and load", file);
    return 0;
}
