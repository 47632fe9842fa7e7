#pragma once

#include <string_view>

namespace app_lib::shell {

// The origin the window serves everything from.
inline constexpr std::string_view kOrigin = "kestrovan://localhost";

// Sent with every served document: scripts and connections only from our own origin, no
// inline script, no remote hosts. Book sections are blob: documents of the page and keep this
// policy under their own; their style sheets and fonts are blob: resources too.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' blob:; img-src 'self' data: blob:; media-src 'self' blob:; "
    "font-src 'self' data: blob:; connect-src 'self'; worker-src 'self' blob:; "
    "frame-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// True iff a request with this Referer comes from the top-level document of the view whose
// main frame shows `main_frame_uri`, and that document is one of ours. Frames, workers and
// requests without a Referer fail: the Referer is the URL of the requesting document
// (without its fragment), which scripts cannot set.
bool is_top_document_request(std::string_view referer, std::string_view main_frame_uri);

}  // namespace app_lib::shell
