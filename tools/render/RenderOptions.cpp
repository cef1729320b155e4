// Parses the render tool's command line with getopt_long, in the usual GNU forms.
#include "tools/render/RenderOptions.h"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/SampleRate.h"

namespace {

// Turns the argument list into a RenderOptions, or into an exit status when the run should end
// there. parseOptions drives getopt_long one option at a time; each case checks its text before
// storing it, and the first problem returns at once through usageError. Operands reach the struct
// either as code 1 during that loop or from what is left after it. Checks on how options combine
// run last, once everything has been seen. A result of -1 means go on; 0 or more is the exit
// status, so the helpers that may stop the run share that convention.
constexpr char kProgram[] = "vimbrel-render";

// The figures in this text are typed by hand: 1/20 s blocks and 86400 follow kBlocksPerSecond and
// kMaxSeconds, and 2 205 is 44 100 / 20. Changing a constant means changing the text here and in
// the error messages too.
const char kUsage[] =
    "Usage: vimbrel-render [options] [FILE.seq]\n"
    "Renders the drum machine's output as it sounds right after start-up, or right\n"
    "after loading FILE.seq with the Load command (- reads it from standard input).\n"
    "\n"
    "Length (one of these; the default is 10 seconds):\n"
    "  -s, --seconds=S    S seconds, rounded up to whole 1/20 s blocks (0 to 86400)\n"
    "  -b, --blocks=N     N blocks of 2 205 samples\n"
    "  -l, --loops=N      N cycles of the 32-step pattern as a seamless loop: the first\n"
    "                     cycle after start-up is rendered and dropped, and the loop\n"
    "                     starts at the first sample of step 0 and ends where step 0\n"
    "                     begins again, so its end flows into its start\n"
    "\n"
    "Start:\n"
    "      --from-top     step 1 begins with its strokes at the first sample, from a\n"
    "                     fresh engine: what the plug-in plays when a host at 44 100 Hz\n"
    "                     rolls from a stop at the pattern's top at the file's tempo\n"
    "\n"
    "Output (at least one of these):\n"
    "  -o, --output=PATH  the audio: .wav (16-bit PCM), .flac or .ogg, or - for raw\n"
    "                     signed 16-bit little-endian mono samples at 44 100 Hz on stdout\n"
    "  -m, --midi=PATH    the pattern's notes over the same time as a Standard MIDI file:\n"
    "                     General MIDI drums on channel 10, 96 ticks a quarter note\n"
    "  -r, --resave=PATH  the state after loading, as a .seq file, as the Save command\n"
    "                     writes it (- for standard output)\n"
    "      --stems=DIR    one file per enabled voice, bass-drum, snare-drum and noise,\n"
    "                     each the drum machine playing that track alone with its\n"
    "                     echoes, as long as the audio and in its format (.wav when\n"
    "                     --output gives none)\n"
    "\n"
    "Played by hand:\n"
    "      --midi-in=FILE.mid  the notes of a Standard MIDI file strike the voices, as\n"
    "                     the live MIDI input does (36 bass drum, 38 snare drum, 42\n"
    "                     noise, any channel), each at the sample nearest its time in\n"
    "                     the file's tempo map, counted from the render's first sample\n"
    "      --midi-map=MAP  with --midi-in: the file's controllers, NRPNs and notes\n"
    "                     drive the values MAP binds them to (a MIDI map as the drum\n"
    "                     machine saves it), each at its sample, with pickup, from the\n"
    "                     state as loaded, as the live MIDI input does; its play,\n"
    "                     stop, top and link bindings do nothing here\n"
    "\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "\n"
    "Exit status: 0 done; 2 bad arguments, or a file that cannot be read or written;\n"
    "3 FILE.seq is not sound (\"Looks like that file is corrupt.\" on stderr): every\n"
    "value that could be read is applied and the render made all the same; 128 + N\n"
    "interrupted by signal N, leaving no partial file (a file that had to be written\n"
    "in place is closed with what it holds, and said to be incomplete).\n"
    "See vimbrel-render(1) for more.\n";

// The largest number of loops any tempo allows: a day at one sample a step.
constexpr double kMaxLoops = kMaxSeconds * kSampleRate / 32.0;

// Succeeds only when the whole text is one number: "10s" stops at the s and fails, as do an empty
// text, a leading space or plus sign, and a value too large for Number. from_chars ignores the
// locale, so the decimal mark is a point everywhere.
template <typename Number>
bool parseNumber(const char* text, Number* value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && ptr == end && ptr != text;
}

const option kLongOptions[] = {
    {"seconds", required_argument, nullptr, 's'}, {"blocks", required_argument, nullptr, 'b'},
    {"loops", required_argument, nullptr, 'l'},   {"output", required_argument, nullptr, 'o'},
    {"midi", required_argument, nullptr, 'm'},    {"resave", required_argument, nullptr, 'r'},
    {"stems", required_argument, nullptr, 'S'},   {"from-top", no_argument, nullptr, 'T'},
    {"midi-in", required_argument, nullptr, 'I'}, {"midi-map", required_argument, nullptr, 'M'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
};
// The leading "-" hands FILE.seq over where it stands, so that options may
// follow it even when POSIXLY_CORRECT asks getopt to stop at the first operand.
const char kShortOptions[] = "-s:b:l:o:m:r:hV";

// Returns -1 when the name was taken. An empty input field stands for "none given yet", which is
// why an empty name has to be refused rather than stored.
int takeInput(const std::string& arg, RenderOptions* options) {
  if (!options->input.empty())
    return usageError("only one FILE.seq can be loaded, \"" + options->input + "\" and \"" + arg +
                      "\" were given");
  if (arg.empty()) return usageError("the FILE.seq name is empty");
  options->input = arg;
  return -1;
}

// 0 once `text` is on standard output, else kExitUsage with the reason on
// standard error: a help that went nowhere (a full disk, a closed output) is
// no success.
int printed(const std::string& text, const char* what) {
  // Cleared first so that an older, unrelated error is not reported; if the failing write sets
  // nothing, EIO is named instead.
  errno = 0;
  // A short text may sit in stdio's buffer and count as written, so a full disk can show only at
  // the flush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return 0;
  std::fprintf(stderr, "%s: cannot write %s to standard output: %s\n", kProgram, what,
               std::strerror(errno != 0 ? errno : EIO));
  return kExitUsage;
}

// Lets a message name the long form whichever form was typed: 'b' gives "blocks".
const char* longName(int shortName) {
  for (const option& o : kLongOptions)
    if (o.val == shortName) return o.name;
  return "";
}

}  // namespace

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n(vimbrel-render --help shows the options)\n", kProgram,
               message.c_str());
  return kExitUsage;
}

// Expects a freshly made RenderOptions, since a name already in input counts as a second file.
// After an error the struct may be partly filled. getopt keeps its state in globals, so two
// threads must not parse at once.
int parseOptions(int argc, char** argv, RenderOptions* options) {
  // getopt names the program after argv[0] in its own messages; the tool's
  // other messages all begin with its plain name, wherever it was run from.
  std::vector<char*> args(argv, argv + argc);
  // getopt takes non-const pointers, hence a writable copy of the name; it must outlive the loop,
  // as args[0] points into it.
  std::string program = kProgram;
  if (!args.empty()) args[0] = program.data();
  int lengthOption = 0;  // the one of --seconds, --blocks and --loops given, if any
  optind = 1;
  opterr = 1;
  for (int c; (c = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (c == 's' || c == 'b' || c == 'l') {
      // Repeating the same length is allowed and the last one wins: -s 5 -s 8 gives 160 blocks,
      // while -s 5 -b 8 is refused.
      if (lengthOption != 0 && lengthOption != c)
        return usageError(std::string("--") + longName(lengthOption) + " and --" + longName(c) +
                          " exclude each other: give one length");
      lengthOption = c;
    }
    switch (c) {
      // The code getopt gives an operand because kShortOptions begins with "-".
      case 1:
        if (const int status = takeInput(optarg, options); status >= 0) return status;
        break;
      case 's': {
        double seconds = 0;
        // Written as !(seconds >= 0) because from_chars accepts "nan", which would pass a seconds
        // < 0 test; "inf" falls to the upper limit.
        if (!parseNumber(optarg, &seconds) || !(seconds >= 0) || seconds > kMaxSeconds)
          return usageError("--seconds takes a number of seconds from 0 to 86400");
        // 0.12 s is 2.4 blocks and becomes 3, so the render is never cut short of the time asked
        // for.
        options->blocks = std::uint64_t(std::ceil(seconds * kBlocksPerSecond));
        break;
      }
      case 'b': {
        std::uint64_t blocks = 0;
        // The limit is 86400 * 20 = 1728000. A minus sign already fails in parseNumber, as the
        // type is unsigned.
        if (!parseNumber(optarg, &blocks) || double(blocks) > kMaxSeconds * kBlocksPerSecond)
          return usageError("--blocks takes a whole number of blocks from 0 to 1728000");
        options->blocks = blocks;
        break;
      }
      case 'l': {
        std::uint64_t loops = 0;
        // Zero is refused because loops == 0 means a plain render of options->blocks. At 44 100 Hz
        // the upper limit is 119 070 000.
        if (!parseNumber(optarg, &loops) || loops == 0 || double(loops) > kMaxLoops)
          return usageError("--loops takes a whole number of cycles, 1 or more");
        options->loops = loops;
        break;
      }
      case 'o':
        // "--output=" arrives as an empty text, which would later look the same as the option not
        // being given.
        if (optarg[0] == '\0') return usageError("--output takes a path, or -");
        options->output = optarg;
        break;
      case 'm':
        if (optarg[0] == '\0' || std::strcmp(optarg, "-") == 0)
          return usageError("--midi takes the path of a file");
        options->midi = optarg;
        break;
      case 'r':
        if (optarg[0] == '\0') return usageError("--resave takes a path");
        options->resave = optarg;
        break;
      case 'S':
        if (optarg[0] == '\0' || std::strcmp(optarg, "-") == 0)
          return usageError("--stems takes the path of a folder");
        options->stems = optarg;
        break;
      case 'T':
        options->fromTop = true;
        break;
      case 'I':
        if (optarg[0] == '\0' || std::strcmp(optarg, "-") == 0)
          return usageError("--midi-in takes the path of a MIDI file");
        options->midiIn = optarg;
        break;
      case 'M':
        if (optarg[0] == '\0' || std::strcmp(optarg, "-") == 0)
          return usageError("--midi-map takes the path of a MIDI map");
        options->midiMap = optarg;
        break;
      case 'h':
        // Ends parsing here, so later arguments go unread and no output needs to be named.
        return printed(kUsage, "the help");
      case 'V':
        return printed(std::string(kProgram) + " " + VIMBREL_VERSION + "\n", "the version");
      default:  // getopt has said what is wrong
        // Only the hint is added, since usageError would print a second message.
        std::fprintf(stderr, "(vimbrel-render --help shows the options)\n");
        return kExitUsage;
    }
  }
  // Operands are still left here only after "--", which ends the options: in "-o a.wav -- -x.seq"
  // the last word is a file name despite its dash.
  for (int i = optind; i < argc; ++i) {
    const std::string arg = args[i];
    if (!options->input.empty())
      return usageError("only one FILE.seq can be loaded, \"" + options->input + "\" and \"" + arg +
                        "\" were given");
    if (arg.empty()) return usageError("the FILE.seq name is empty");
    options->input = arg;
  }
  if (!options->midiMap.empty() && options->midiIn.empty())
    return usageError("--midi-map follows the messages of --midi-in: give both");
  if (options->output.empty() && options->resave.empty() && options->midi.empty() &&
      options->stems.empty())
    return usageError("--output is required (or --midi, --resave or --stems)");
  // The first test matters: with --stems alone, midi and output are both empty and would otherwise
  // compare equal.
  if (!options->midi.empty() &&
      (options->midi == options->output || options->midi == options->resave))
    return usageError("\"" + options->midi + "\" is given for two files");
  return -1;
}
