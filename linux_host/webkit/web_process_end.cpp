#include "linux_host/webkit/web_process_end.h"

namespace linuxhost {

std::string webProcessEndLine(WebProcessEnd reason, AfterWebProcessEnd next) {
    std::string line = "softphone: the web view's web process ";
    switch (reason) {
        case WebProcessEnd::crashed:
            line += "crashed";
            break;
        case WebProcessEnd::exceededMemoryLimit:
            line += "exceeded its memory limit";
            break;
        case WebProcessEnd::terminatedByAPI:
            line += "was terminated by the API";
            break;
    }
    line += next == AfterWebProcessEnd::reloadPage ? "; loading the web application again" : "; ending the program";
    return line;
}

}  // namespace linuxhost
