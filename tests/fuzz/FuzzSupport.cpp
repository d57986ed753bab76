/*
 * Gives the fuzz targets scratch files on disk and one way to fail: trouble with the scratch
 * folder or a write ends in Finding, which aborts the process, so callers receive a path only
 * after success.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::string ScratchPath(const std::string& name) {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/suite-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            Finding("cannot create the scratch folder " + pattern);
        return pattern;
    }();
    return folder + "/" + name;
}

std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = ScratchPath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since a failure to write buffered bytes may show only then.
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        Finding("cannot write the scratch file " + path);
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void Finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string SourceDir() {
    if (const char* dir = std::getenv("SUITE_SOURCE_DIR"))
        return dir;
    return SUITE_FUZZ_SOURCE_DIR;
}
