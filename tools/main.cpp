// zorv-pmi-check: validates a PMI XML file written by ZORVXercesUtils and
// reports what it holds and what looks wrong in it.
#include <iostream>
#include <string>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "PmiCheck.h"

namespace {

// The directory of the running executable, for finding the installed schema.
std::string executableDir(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Validates a PMI XML file written by ZORVXercesUtils against the file schema and reports the\n"
                 "annotations, leaders, captures and cameras it holds, and findings: plane normals and\n"
                 "directions that are not unit vectors, infinite or not-a-number values, captures without a\n"
                 "camera, and annotations without display information.",
                 "zorv-pmi-check");
    std::string file;
    std::string schema;
    bool json = false;
    zorv::check::Options options;
    app.add_option("file", file, "The PMI XML file to check")->required();
    app.add_option("--schema", schema,
                   "The schema to validate against (default: the installed ZORVPMI.xsd, found relative to this "
                   "program)");
    app.add_flag("--json", json, "Print the report as JSON");
    app.add_option("--max-findings", options.maxFindings, "List at most this many findings (all are counted)")
        ->capture_default_str();
    app.set_version_flag("--version", ZORV_VERSION);
    app.footer("Exit status: 0 valid, no findings; 1 valid, with findings; 2 invalid or unreadable file,\n"
               "unusable schema, or bad usage.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    try {
        if (schema.empty()) {
            schema = zorv::check::findSchema(executableDir(argv[0]));
            if (schema.empty()) {
                std::cerr << "zorv-pmi-check: cannot find the schema ZORVPMI.xsd; looked for:\n";
                for (const std::string& c : zorv::check::schemaCandidates(executableDir(argv[0])))
                    std::cerr << "  " << c << '\n';
                std::cerr << "give it with --schema PATH\n";
                return 2;
            }
        }
        options.schemaPath = schema;

        const zorv::check::Report report = zorv::check::checkFile(file, options);
        std::cout << (json ? zorv::check::jsonReport(report) : zorv::check::textReport(report));
        std::cout.flush();
        const std::string problem = zorv::check::problemMessage(report);
        if (!problem.empty())
            std::cerr << "zorv-pmi-check: " << problem;
        return zorv::check::exitStatus(report);
    } catch (const std::exception& e) {
        std::cerr << "zorv-pmi-check: " << e.what() << '\n';
        return 2;
    }
}
