#pragma once

#include <optional>
#include <string>

namespace driver {

// The softphone program a driver starts: the one beside `driverExecutable`,
// else the first on `searchPath` (PATH's form), else nothing.
std::optional<std::string> findProgram(const std::string& name, const std::string& driverExecutable,
                                       const std::string& searchPath);

}  // namespace driver
