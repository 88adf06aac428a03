// Answering a request of the app's origin, as every answer of the origin is made: a status, a body
// of a type, the page's security policy, and any further headers.
#pragma once

#include <webkit/webkit.h>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace tessan::gtk {

// A response header's name and value.
using HeaderField = std::pair<const char*, const char*>;

// Finishes `request` with `status` (its standard reason phrase), `body` as `content_type`, the
// page's Content-Security-Policy and `extra` headers. Call on the main thread.
void respond(WebKitURISchemeRequest* request, unsigned status, GBytes* body,
             std::string_view content_type, std::initializer_list<HeaderField> extra = {});

}  // namespace tessan::gtk
