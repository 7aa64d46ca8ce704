// Fuzz target: zip archives; any file is refused or mounted, and every entry of a mounted one reads the same in every piece size.
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/zip.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/outsidetool.h"

static std::string readentry(const char *name, int piece)
{
    bytestream *s = openzipentry(name, "rb");
    if(!s)
        return "<none>";
    std::string out, buf(size_t(piece), '\0');
    int n;
    while(out.size() < (size_t(16) << 20) && (n = s->readbytes(&buf[0], piece)) > 0)
        out.append(buf.data(), size_t(n));
    delete s;
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writefilebytes(fuzzhome() + "/fuzz.zip", std::string((const char *)data, size));
    if(!addzip("fuzz.zip", nullptr, nullptr))
        return 0;
    ziparchive *archive = ziparchives.last();
    std::vector<std::string> names;
    chainedtableeach(archive->entries, [&](zipentry &e) { names.push_back(e.name); });
    for(const std::string &name : names)
    {
        std::string whole = readentry(name.c_str(), 65536);
        FUZZCHECK(readentry(name.c_str(), 7) == whole);
        FUZZCHECK(readentry(name.c_str(), 4096) == whole);
    }
    FUZZCHECK(removezip(archive->name));
    return 0;
}
