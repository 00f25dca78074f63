#include "engine/output_naming.h"

#include "platform/file_system.h"

#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view OdgSuffix = ".ODG";
// NAME_MAX of the usual Linux file systems, for a folder that cannot be asked.
constexpr std::size_t DefaultNameMax = 255;
// A longer "extension" is part of the name and may be shortened with it.
constexpr std::size_t MaxKeptExtension = 16;
// A UTF-8 character has at most three bytes after its first.
constexpr std::size_t MaxContinuationBytes = 3;

// The longest file name the folder's file system takes, in bytes.
std::size_t nameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : DefaultNameMax;
}

// name cut to at most limit bytes: the text before its last extension is shortened and the
// extension kept, so that the copy still opens as a drawing. The cut never splits a UTF-8
// character (bytes that are not UTF-8 are cut where they fall).
std::string fitName(const std::string& name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    const auto dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= MaxKeptExtension &&
        name.size() - dot < limit)
        extension = name.substr(dot);
    std::size_t keep = limit - extension.size();
    for (std::size_t backed = 0; keep > 0 && backed < MaxContinuationBytes &&
                                 (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80;
         ++backed)
        --keep; // name[keep] continues a character that began before it
    return name.substr(0, keep) + extension;
}

// Upper-cases a to z only; every other byte, UTF-8 sequences included, stays as it is.
std::string asciiUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string numberedName(const std::string& upperName, unsigned long n)
{
    const std::string number = "(" + std::to_string(n) + ")";
    if (upperName.find(OdgSuffix) != std::string::npos) {
        std::string result;
        std::size_t from = 0;
        for (std::size_t at = upperName.find(OdgSuffix); at != std::string::npos;
             at = upperName.find(OdgSuffix, from)) {
            result.append(upperName, from, at - from).append(number).append(OdgSuffix);
            from = at + OdgSuffix.size();
        }
        return result.append(upperName, from);
    }
    const auto dot = upperName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return upperName + number;
    return upperName.substr(0, dot) + number + upperName.substr(dot);
}

} // namespace

std::string MakeUniqueOutputName(std::string candidate)
{
    const std::string folder = platform::FolderOf(candidate);
    const std::size_t limit = nameLimit(folder);
    const std::string name = fitName(platform::FileNameOf(candidate), limit);
    if (!platform::PathExists(folder + name))
        return folder + name;
    const std::string upperName = asciiUpper(name);
    // Every n gives a different name and a folder holds finitely many, so this ends.
    for (unsigned long n = 1;; ++n) {
        std::string numbered = numberedName(upperName, n);
        if (numbered.size() > limit) // room for the number: the name gives way, never the number
            numbered =
                numberedName(fitName(upperName, limit - (numbered.size() - upperName.size())), n);
        if (!platform::PathExists(folder + numbered))
            return folder + numbered;
    }
}
