// Drawings for the wizard's tests and screenshots: small .odg containers laid out as an office
// program writes them, whole, damaged in ways the engine mends without loss or with loss, and a
// file with nothing in it to recover.
#pragma once

#include <QString>

#include <cstdint>

namespace uifixture {

// Writes a damaged drawing to path, its picture made from seed; false when it cannot be written.
// Its central directory is lost, but every part comes back whole.
[[nodiscard]] bool writeDamagedDrawing(const QString& path, std::uint32_t seed = 1);

// The same drawing with its central directory: nothing to mend.
[[nodiscard]] bool writeIntactDrawing(const QString& path, std::uint32_t seed = 1);

// A drawing with two pictures, cut off halfway through the second (Pictures/b.png): it is saved
// with that picture in part.
[[nodiscard]] bool writeDrawingCutInPicture(const QString& path, std::uint32_t seed = 1);

// A file with no drawing in it: nothing can be recovered.
[[nodiscard]] bool writeUnrecoverableFile(const QString& path);

} // namespace uifixture
