// The web application as a CGI program (RFC 3875): the request comes from the
// meta-variables (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH, QUERY_STRING, PATH_INFO,
// SCRIPT_NAME, HTTP_*) and the body from standard input, exactly CONTENT_LENGTH bytes;
// the answer is a CGI response (Status, Content-Type, the headers, the body) on standard
// output. It only translates: every route is Application::Handle's.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "web/application.h"

namespace kelvo::tool {

using CgiEnvironment = std::map<std::string, std::string>;

// The environment of this process as CGI meta-variables.
CgiEnvironment ProcessEnvironment();

// Mounts the application where the web server runs the script: every path below
// SCRIPT_NAME, the upload form posting to SCRIPT_NAME itself.
void MountAtScript(web::WebOptions& options, const CgiEnvironment& env);

// Answers the one request that `env` and `in` describe, writing the CGI response to `out`.
void ServeCgi(web::Application& app, const CgiEnvironment& env, std::istream& in,
              std::ostream& out);

// Writes `response` as a CGI response; without its body when `head` is true.
void WriteCgiResponse(const web::WebResponse& response, bool head, std::ostream& out);

}  // namespace kelvo::tool
