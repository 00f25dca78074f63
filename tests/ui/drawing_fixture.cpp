/*
 * Builds small drawing containers in memory with ZipBuilder and writes them to new files. drawing
 * lays down an uncompressed mimetype first, then content.xml with a data descriptor, then pictures
 * filled with seeded noise. writeDrawing adds the manifest last and can leave out the central
 * directory. writeDrawingCutInPicture puts the manifest before two pictures and stops the file
 * partway through the second. Each writer returns false when the path already exists or the write
 * or flush fails.
 */
#include "drawing_fixture.h"

#include "support/zip_builder.h"

#include <QFile>

#include <string>

namespace uifixture {

namespace {

// Each picture holds 4000 bytes, so a cut at half leaves 2000 bytes of the second picture.
constexpr std::size_t PictureSize = 4000;

testsupport::Bytes bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string manifestFor(const std::vector<std::string>& pictures)
{
    // The manifest always lists the root and content.xml, and then one image/png entry for each
    // picture passed in.
    std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
        " manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/>";
    for (const auto& picture : pictures)
        manifest += "<manifest:file-entry manifest:full-path=\"" + picture +
                    "\" manifest:media-type=\"image/png\"/>";
    return manifest + "</manifest:manifest>";
}

// mimetype, content, the pictures, then the manifest: as an office program lays them out.
testsupport::ZipBuilder drawing(const std::vector<std::string>& pictures, std::uint32_t seed)
{
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " office:version=\"1.3\"/>";
    testsupport::ZipBuilder builder;
    builder
        .add({.name = "mimetype",
              .data = bytesOf("application/vnd.oasis.opendocument.graphics"),
              .method = 0})
        .add({.name = "content.xml", .data = bytesOf(content), .dataDescriptor = true});
    // The seed goes up by one for each picture, so the first picture uses seed and the next uses
    // seed + 1, each with its own noise.
    for (const auto& picture : pictures)
        builder.add(
            {.name = picture, .data = testsupport::noise(PictureSize, seed++), .method = 0});
    return builder;
}

bool writeBytes(const QString& path, const testsupport::Bytes& bytes, std::size_t size)
{
    QFile file(path);
    // NewOnly refuses a path that already exists, so a fixture never overwrites a file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Only min(size, bytes.size()) bytes are written; for example, a size of npos writes
    // everything, and 2000 past an offset stops there.
    const auto length = static_cast<qint64>(std::min(size, bytes.size()));
    return file.write(reinterpret_cast<const char*>(bytes.data()), length) == length &&
           file.flush();
}

bool writeDrawing(const QString& path, std::uint32_t seed, bool centralDirectory)
{
    testsupport::ZipBuilder builder = drawing({"Pictures/a.png"}, seed);
    builder.add({.name = "META-INF/manifest.xml",
                 .data = bytesOf(manifestFor({"Pictures/a.png"})),
                 .dataDescriptor = true});
    // Leaving out the central directory produces the damaged drawing; with it, the same bytes make
    // the intact one.
    if (!centralDirectory)
        builder.withoutCentralDirectory();
    const testsupport::Bytes bytes = builder.build().bytes;
    return writeBytes(path, bytes, bytes.size());
}

} // namespace

bool writeDamagedDrawing(const QString& path, std::uint32_t seed)
{
    return writeDrawing(path, seed, false);
}

bool writeIntactDrawing(const QString& path, std::uint32_t seed)
{
    return writeDrawing(path, seed, true);
}

bool writeDrawingCutInPicture(const QString& path, std::uint32_t seed)
{
    const std::vector<std::string> pictures{"Pictures/a.png", "Pictures/b.png"};
    // No pictures are passed here, so the manifest comes before the pictures instead of after
    // them.
    testsupport::ZipBuilder builder = drawing({}, seed);
    builder.add({.name = "META-INF/manifest.xml",
                 .data = bytesOf(manifestFor(pictures)),
                 .dataDescriptor = true});
    for (const auto& picture : pictures)
        builder.add(
            {.name = picture, .data = testsupport::noise(PictureSize, seed++), .method = 0});
    const testsupport::BuiltZip built = builder.build();
    // The last data offset is where Pictures/b.png, the last entry added, begins, so the file ends
    // 2000 bytes into that picture.
    return writeBytes(path, built.bytes, built.dataOffsets.back() + PictureSize / 2);
}

bool writeUnrecoverableFile(const QString& path)
{
    // npos as the size writes the whole text.
    return writeBytes(path, bytesOf("not a drawing at all"), std::string::npos);
}

} // namespace uifixture
