#pragma once
// Command line of the local EET service.
#include <optional>
#include <string>
#include <vector>

namespace tarvik::sim {

struct SimOptions {
    int port = 0;  // 0: the system picks a free port, which is printed
    std::string certDir;
    std::string schemaFile;
    std::string dumpDir;  // every request and answer is saved here when set
    // Misbehaviour on purpose, for tests of the client.
    int delayMs = 0;
    bool neverAnswer = false;
    bool unsigned_ = false;
    bool tampered = false;
    std::string prefix = "soapenv";
    std::optional<int> warning;
    std::optional<int> answerCode;  // this EET error code for every checked request
    bool noErrorText = false;       // Chyba without its text
    int httpStatus = 0;             // 0: a normal answer with status 200
    int oversizeMb = 0;             // the answer followed by this many MiB of blanks, streamed
    bool garbage = false;
    bool tls13Only = false;
    bool oldTlsOnly = false;  // TLS 1.0 and 1.1 only, which clients must refuse
    bool help = false;
    std::string entityTarget;  // the answer declares an external entity pointing here
};

// Empty result when the arguments are fine, else the message for stderr.
std::string ParseSimOptions(const std::vector<std::string>& args, SimOptions& options);

// The synopsis (also after a usage error) and the rest of --help.
extern const char* const kSimUsage;
extern const char* const kSimHelp;

// A schema given by a relative name that is not in the current folder is the installed one:
// ../share/tarvikset/ beside the executable, else the source tree's copy.
std::string ResolveSchemaFile(const std::string& given);

}  // namespace tarvik::sim
