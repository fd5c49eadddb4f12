#pragma once

#include <QString>

#include <string>
#include <vector>

namespace bina::service {

struct ServiceOptions {
    QString settingsPath;        // the window's softboard.ini unless --settings
    bool settingsNamed = false;  // --settings given: the file must exist
    double speed = 1.0;
};

std::string serviceUsage();

enum class ServiceArgs { Run, Help, Error };
// Reads the arguments (without the program name); `error` is a Portuguese line for Error.
ServiceArgs parseServiceArgs(const std::vector<std::string>& args, ServiceOptions* options, std::string* error);

}  // namespace bina::service
