// The origin's one way of answering: page files, not found, and the invoke endpoint's answers.
#include "gtk/origin/scheme_response.hpp"

#include <string>

#include "gtk/origin/assets.hpp"

namespace tessan::gtk {

void respond(WebKitURISchemeRequest* request, unsigned status, GBytes* body,
             std::string_view content_type, std::initializer_list<HeaderField> extra) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // With headers set, the engine takes the type from Content-Type alone.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(PAGE_SECURITY_POLICY).c_str());
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace tessan::gtk
