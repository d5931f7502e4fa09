// The run driver: command line, the create-mode list, then one loop over the list for both
// directions, and the statistics line.
#include "app/RunDriver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/ArchiveFormat.h"
#include "app/Fatal.h"
#include "app/FileActions.h"
#include "app/ModelPriming.h"
#include "app/ProgramPath.h"
#include "app/SafePath.h"
#include "coding/ArithmeticCoder.h"
#include "coding/FilterSelector.h"
#include "coding/RunContext.h"

namespace lumox {

namespace {

// Carries out one run: an archive that does not exist is created from the named files, one that
// exists is extracted or compared. The archive is a text list, a terminator byte, then the coded
// data. One stream serves both parts, so the main loop keeps a position in each and seeks between
// them around every file. Both directions prime the model before coding and walk the list in the
// same order, because the extractor must meet each file with the model the compressor had.
constexpr const char* usageText =
    "lumox archiver\n"
    "\n"
    "To compress:\n"
    "  lumox -level archive files... (archive will be created)\n"
    "or (Windows):\n"
    "  dir/b | lumox archive  (file names read from input)\n"
    "\n"
    "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
    "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
    "level -%d is default\n"
    "\n"
    "To extract or compare:\n"
    "  lumox archive  (extracts to stored names)\n"
    "\n"
    "To view contents: more < archive\n"
    "\n";

// Process CPU time in milliseconds.
int64_t processorClock() {
    // Multiplied in 64 bits before the division, so parts of a second survive: 1500000 ticks at
    // 1000000 per second give 1500.
    return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

enum class RunMode { create, extract };

// The steps lean on each other's state: writeList leaves the archive open for openArchive, which
// reads the header and sets listPosition; positionForData then finds where the coder starts, and
// closeOut closes the stream.
class Driver {
public:
    Driver(int count, char** arguments) : argc(count), argv(arguments) {}
    int run();

private:
    void printUsage() { std::printf(usageText, defaultLevelOption - '0'); }
    void parseOption();
    void writeList();
    std::vector<std::string> gatherNames();
    void openArchive();
    void positionForData();
    void compressOne(ArithmeticCoder& coder, const ListEntry& entry);
    void extractOne(ArithmeticCoder& coder, const ListEntry& entry);
    void checkArchiveWrites();
    void closeOut(ArithmeticCoder& coder);

    int argc;
    char** argv;
    RunContext context;
    RunMode mode = RunMode::create;
    // Kept as the character '0' to '9', which goes unchanged into the archive's header.
    int option = defaultLevelOption;
    int nameIndex = 1;  // argv index of the archive name
    std::string archiveName;
    FILE* archive = nullptr;
    LineReader lines;
    // Restarts from 0 for the coding loop after writeList has used it; closeOut prints what that
    // loop leaves.
    int32_t runningTotal = 0;
    // Offset of the next list line to read; dataPosition is where the coded data go on.
    long listPosition = 0;
    long dataPosition = 0;
    int64_t startTime = 0;
    bool anyFileFailed = false;
    bool notedStrippedRoot = false;
};

// Only the character after the dash counts, so "-5x" means level 5. A lone "-" yields the string's
// ending zero, shown as a space in the fatal message.
void Driver::parseOption() {
    if (nameIndex < argc && argv[nameIndex][0] == '-') {
        int c = static_cast<signed char>(argv[nameIndex][1]);
        if (c < 32) c = ' ';
        if (c < '0' || c > '9') fatal("Bad option -%c (use -0 to -9)\n", c);
        option = c;
        ++nameIndex;
    }
}

// Standard input is read only when no name follows the archive's, up to a blank line or the end of
// input.
std::vector<std::string> Driver::gatherNames() {
    std::vector<std::string> names;
    if (nameIndex + 1 < argc) {
        for (int i = nameIndex + 1; i < argc; ++i) names.emplace_back(argv[i]);
        return names;
    }
    std::printf("Enter names of files to compress, followed by blank line\n");
    std::fflush(stdout);
    // A last name that ends without a line feed is still a name.
    while (const char* line = lines.readLine(stdin, true)) {
        if (line[0] == '\0') break;
        names.emplace_back(line);
    }
    return names;
}

void Driver::writeList() {
    // Exclusive: a file (or a dangling link) that appeared since the check is left alone.
    archive = createExclusively(archiveName);
    if (archive == nullptr) fatalSystemError(archiveName);
    std::fprintf(archive, "%s -%c\r\n", programName, option);

    // Text files first, then executables, then the rest; within a kind by dictionary and
    // options, so that files transformed alike are coded next to each other. Equal keys keep
    // the input order.
    std::multimap<int32_t, std::string> ordered;
    for (const std::string& name : gatherNames()) {
        // Without a coder the returned filter is dropped at once; the call is made for the file
        // type, dictionaries and options it leaves in the context.
        selectFilter(context, name.c_str(), nullptr);
        const TextContext& text = context.text;
        // The multimap sorts upwards, so a higher file type gives a smaller key and comes first.
        // Type 1, dictionary 2, short dictionary 3 and options 5 give (524271 - 32 - 128 - 3) *
        // 2048 - 5 = 1073373179. The fields cannot mix while the dictionary is below 8, the short
        // dictionary below 16 and the options below 2048.
        const int32_t orderKey = (524271 - 16 * text.selectedDictionary - 128 * context.fileType -
                                  text.selectedShortDictionary) *
                                     2048 -
                                 text.wrtOptions;
        ordered.emplace(orderKey, name);
    }
    runningTotal = 0;
    for (const auto& [key, name] : ordered) {
        const ListResult result = writeListEntry(archive, name, runningTotal);
        // A skipped name does not stop the others, but the exit status becomes 1.
        if (result == ListResult::skipped) anyFileFailed = true;
        if (result == ListResult::overLimit) {
            checkArchiveWrites();
            std::fclose(archive);
            std::exit(exitFailure);
        }
    }
    std::putc(listTerminator, archive);
    checkArchiveWrites();
    if (std::fclose(archive) != 0) fatalSystemError(archiveName);
    // "r+b" keeps the list just written, to be read back while data are added after it. A null
    // result is caught in openArchive.
    archive = std::fopen(archiveName.c_str(), "r+b");
}

// Flushing here makes a full disk show up now rather than at the close; ferror also catches a
// write that failed earlier.
void Driver::checkArchiveWrites() {
    if (std::fflush(archive) != 0 || std::ferror(archive)) fatalSystemError(archiveName);
}

void Driver::openArchive() {
    if (mode == RunMode::extract) archive = std::fopen(archiveName.c_str(), "rb");
    if (archive == nullptr) fatalSystemError(archiveName);
    std::setvbuf(archive, nullptr, _IOFBF, streamBufferBytes);
    const char* header = lines.readLine(archive);
    if (header == nullptr || std::strncmp(header, headerPrefix, headerPrefixLength) != 0)
        fatal("%s: not a lumox file\n", archiveName.c_str());
    // The level comes from the header in both modes, so an option typed when extracting has no
    // effect on it.
    const int32_t level = levelOfHeader(header);
    context.model.createHistory(level);
    listPosition = std::ftell(archive);
}

// New data start at the end of the file, right after the terminator; existing data are found by
// reading past the list.
void Driver::positionForData() {
    if (mode == RunMode::create) {
        std::fseek(archive, 0, SEEK_END);
        return;
    }
    for (;;) {
        const int c = getc_unlocked(archive);
        if (c == listTerminator) return;
        if (c == EOF) fatal("Archive %s is incomplete\n", archiveName.c_str());
    }
}

void Driver::compressOne(ArithmeticCoder& coder, const ListEntry& entry) {
    FILE* file = std::fopen(entry.name, "rb");
    if (file == nullptr) fatalSystemError(entry.name);
    std::setvbuf(file, nullptr, _IOFBF, streamBufferBytes);
    std::unique_ptr<Filter> filter = selectFilter(context, entry.name, &coder);
    if (!filter->compressFile(file, entry.size)) fatalSystemError("tmpfile");
    // dataPosition still holds this file's start: from 5000 to 5420 prints 420.
    std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
    filter.reset();
    std::fclose(file);
    checkArchiveWrites();
}

void Driver::extractOne(ArithmeticCoder& coder, const ListEntry& entry) {
    // The type byte leads each file's data and must be decoded first, as selectFilter gets no name
    // to go by here.
    context.fileType = coder.decompressByte();
    // The WRT filter bounds the code stream it copies out of the coder by the listed size.
    context.text.listedSize = entry.size;
    std::unique_ptr<Filter> filter = selectFilter(context, nullptr, &coder);
    const ExtractionPath target = extractionPath(entry.name);
    if (target.strippedRoot && !notedStrippedRoot) {
        std::fflush(stdout);
        std::fprintf(stderr, "lumox: removing leading '/' from stored names\n");
        notedStrippedRoot = true;
    }
    FileOutcome outcome;
    if (target.refused) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: name leaves the current directory, not extracted\n",
                     entry.name);
        // Skipping still decodes every byte it can, since the coder and the model must reach the
        // next file's data.
        outcome = skipFile(*filter, entry.size);
    } else if (FILE* existing = std::fopen(target.path.c_str(), "rb")) {
        // An existing file is only compared, never overwritten.
        std::setvbuf(existing, nullptr, _IOFBF, streamBufferBytes);
        outcome = compareFile(*filter, existing, entry.size);
        std::fclose(existing);
    } else if (FILE* created = createNewFile(target.path)) {
        std::setvbuf(created, nullptr, _IOFBF, streamBufferBytes);
        // extractFile closes its stream itself, unlike compareFile.
        outcome = extractFile(*filter, created, entry.size, target.path);
    } else {
        // This reports the errno left by createNewFile, so no other call may come between.
        reportSystemError(entry.name);
        outcome = skipFile(*filter, entry.size);
    }
    if (outcome != FileOutcome::restored) anyFileFailed = true;
    // Other decoding failures cost only this file; here the start of the next one is lost, so the
    // run ends.
    if (filter->decodeStatus() == DecodeStatus::damaged) {
        std::fflush(stdout);
        fatal("Archive %s is damaged: the data after %s cannot be found\n", archiveName.c_str(),
              entry.name);
    }
}

void Driver::closeOut(ArithmeticCoder& coder) {
    // The loop leaves the stream in the list, but the coder's last bytes belong at the end of the
    // data.
    std::fseek(archive, dataPosition, SEEK_SET);
    if (mode == RunMode::create) {
        coder.flush();
        checkArchiveWrites();
    }
    // Names given after an existing archive select nothing; they only bring up this line.
    if (mode == RunMode::extract && nameIndex + 1 < argc) std::printf("No more files to extract\n");
    std::fseek(archive, 0, SEEK_END);
    const long archiveSize = std::ftell(archive);
    const long total = runningTotal;
    if (mode == RunMode::create) {
        std::printf("%ld -> %ld", total, archiveSize);
    } else {
        std::printf("%ld -> %ld", archiveSize, total);
    }
    const int64_t elapsed = processorClock() - startTime;
    // Total and elapsed are divisors below, and a very short run can measure 0 ms.
    if (archiveSize > 0 && total > 0 && elapsed > 0) {
        // 1000 archive bytes for 4000 stored ones are 2.0000 bpc; in 50 ms that is 80.000 KB/sec,
        // as bytes per millisecond equal thousands per second.
        std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %d Kb", archiveSize * 8.0 / total,
                    elapsed * 0.001, static_cast<double>(total) / static_cast<double>(elapsed),
                    static_cast<int>(context.model.tally.peak / 1024));
    }
    std::printf("\n");
    if (std::fclose(archive) != 0 && mode == RunMode::create) fatalSystemError(archiveName);
    archive = nullptr;
}

int Driver::run() {
    startTime = processorClock();
    if (argc <= 1) {
        printUsage();
        return 0;
    }
    parseOption();
    if (nameIndex >= argc) {
        // An option alone names no archive.
        printUsage();
        return exitFailure;
    }
    archiveName = argv[nameIndex];
    context.programDirectory = dictionaryDirectory(primingDictionaryName);

    // Only an archive that does not exist is created: one that exists but cannot be read is
    // reported, never truncated.
    FILE* probe = std::fopen(archiveName.c_str(), "rb");
    if (probe == nullptr && errno != ENOENT) fatalSystemError(archiveName);
    mode = probe != nullptr ? RunMode::extract : RunMode::create;
    if (probe != nullptr) std::fclose(probe);
    if (mode == RunMode::create) writeList();

    openArchive();
    primeModel(context);
    positionForData();
    ArithmeticCoder coder(context.model,
                          mode == RunMode::create ? CoderMode::compress : CoderMode::decompress,
                          archive);
    // Taken after the coder is built, so that anything its constructor reads is already behind
    // this position.
    dataPosition = std::ftell(archive);
    runningTotal = 0;
    std::fseek(archive, listPosition, SEEK_SET);

    while (const char* line = lines.readLine(archive)) {
        const std::string lineCopy = line;
        ListEntry entry = parseListLine(lineCopy.c_str());
        // Added as unsigned so that an overflow wraps: 2000000000 twice gives -294967296, which
        // the check below turns into the end of the loop.
        runningTotal = static_cast<int32_t>(static_cast<uint32_t>(runningTotal) +
                                            static_cast<uint32_t>(entry.size));
        std::printf("%d\t%s: ", entry.size, entry.name);
        if (entry.size < 0 || runningTotal < 0) break;
        listPosition = std::ftell(archive);
        // Going through fseek is also what C requires between reading and writing on one update
        // stream.
        std::fseek(archive, dataPosition, SEEK_SET);
        if (mode == RunMode::create) {
            compressOne(coder, entry);
        } else {
            extractOne(coder, entry);
        }
        dataPosition = std::ftell(archive);
        std::fseek(archive, listPosition, SEEK_SET);
    }
    closeOut(coder);
    std::fflush(stdout);
    return anyFileFailed ? exitFailure : 0;
}

}  // namespace

int runDriver(int argc, char** argv) {
    Driver driver(argc, argv);
    return driver.run();
}

}  // namespace lumox
