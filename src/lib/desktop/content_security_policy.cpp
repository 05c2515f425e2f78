/*
 * Builds the policy text, which limits everything to the page's own origin except images and
 * connections; those may also reach the service address.
 */
#include "desktop/content_security_policy.hpp"

namespace lumora::desktop {

std::string content_security_policy(std::string_view service_base_url) {
    std::string service(service_base_url);
    while (!service.empty() && service.back() == '/') {
        service.pop_back();
    }
    const std::string self_and_service = service.empty() ? "'self'" : "'self' " + service;
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src " + self_and_service +
           " data:; font-src 'self' data:; connect-src " + self_and_service +
           "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace lumora::desktop
