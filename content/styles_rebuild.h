// Writes a stand-in styles part for a drawing that lost its own. Without one LibreOffice lays the
// drawing out on its small default page and leaves every shape beyond it out of the rendering, so
// the stand-in's page is made large enough to hold every shape the content part places. A styles
// part cut short before its page layouts or master pages gets them from the stand-in.
#pragma once

#include <string>

namespace content {

// Writes styles.xml below tree (which ends with a separator) when there is none and content.xml
// is a well-formed drawing or presentation: one page layout (1 cm margins, at least A4 portrait)
// that covers every shape of the pages, and a master page for each master page name the pages
// use ("Default" when none names one). Returns whether it wrote the part; a tree holding any
// other kind of document, or no usable content part (or one too big for a tree), is left alone.
// scratch is the folder (with a trailing separator) for the new copy before it replaces the
// part; empty means the part's own folder. A caller whose tree holds entries from a damaged file
// passes a folder outside the tree.
[[nodiscard]] bool RebuildStyles(const std::string& tree, const std::string& scratch = {});

// Completes the styles part below tree as far as laying out the drawing of content.xml goes:
// an empty element of common styles stands in for a lost one, master pages whose page layout is
// lost, or gives no page size, get the stand-in's page layout, and each master page name the
// pages use that the part does not define gets a master page on it ("Default" when no page
// names one and none is left). What the part holds is kept. mended says the part was cut back
// or closed by the repair; the names the pages use are then checked too, while in any other
// part only lost common styles or master pages, or master pages not laid out, count. Returns
// whether it wrote the part; one that lacks nothing, a part that is no styles part or is too big
// for a tree, and a tree without a usable drawing are left alone.
[[nodiscard]] bool CompleteStyles(const std::string& tree, bool mended,
                                  const std::string& scratch = {});

} // namespace content
