/*
 * Builds the whole problem page as one string, with the styles inline so that it needs no second
 * request. Both texts pass through Escaped before they are put between the fixed pieces of HTML.
 */
#include "serve/ProblemPage.h"

namespace torvasin::arena::live {
namespace {

// Works in one pass over the input, so the ampersands it writes itself are not escaped a second
// time. The double quote matters because the problem text also goes inside the data-problem
// attribute, where a bare quote would end the value early.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '<') {
            escaped += "&lt;";
        } else if (c == '&') {
            escaped += "&amp;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// It asks again every two seconds, so that a rebuilt library shows at once.
std::string ProblemPage(const std::string& problem, const std::string& calls) {
    // The refresh value is in seconds. The empty data: icon keeps the browser from asking the
    // server for a favicon.
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
           "http-equiv=\"refresh\" content=\"2\"><link rel=\"icon\" href=\"data:,\">"
           "<title>torvasin-arena serve</title><style>body { font: 14px/1.4 \"DejaVu Sans\", "
           "Verdana, sans-serif; margin: 16px; } #live-problem { border: 1px solid #9b1c1c; "
           "background: #fff5f5; padding: 4px 8px; } #live-problem-text { color: #9b1c1c; "
           "font-weight: bold; } pre { font: 12px/1.35 \"DejaVu Sans Mono\", monospace; "
           "background: #f3f3ee; border: 1px solid #ccc; padding: 3px 5px; }</style></head><body>"
           "<h1>torvasin-arena serve</h1><div id=\"live-problem\" data-problem=\"" +
           Escaped(problem) + "\"><p id=\"live-problem-text\">" + Escaped(problem) +
           "</p><p>its last calls, as --trace prints them:</p><pre id=\"live-problem-trace\" "
           "data-ready=\"1\">" +
           Escaped(calls) +
           "</pre></div><p>The run stopped before its first tick was over. This page asks again "
           "every two seconds: fix the plug-in and build it, and the run starts again.</p>"
           "</body></html>";
}

}  // namespace torvasin::arena::live
