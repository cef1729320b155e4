// The render tool's command line: the GNU option forms, and every refusal with status 2.
#include <gtest/gtest.h>

#include <string>

#include "output/BlockRenderer.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/tools/ToolRun.h"

namespace {

constexpr std::size_t kCycleBytes = 2 * 169344;  // a cycle at the start tempo

// Judges an option form only by the size of the raw stream, which has no header, so the byte count
// is exactly the length that was understood.
TEST(RenderOptions, EveryFormOfAnOptionIsTaken) {
  struct Case {
    const char* arguments;
    std::size_t bytes;  // on standard output
  };
  // The sizes rest on 20 blocks to a second: -s 0.5 gives 10 blocks, and the default ten seconds
  // give 200. Zero blocks is a valid length that succeeds with an empty stream.
  for (const Case& c : {
           Case{"--seconds=1 --output=-", 20 * kBlockBytes},
           Case{"--seconds 1 --output -", 20 * kBlockBytes},
           Case{"-s 0.5 -o -", 10 * kBlockBytes},
           Case{"-s1 -o-", 20 * kBlockBytes},
           Case{"--sec 1 --out -", 20 * kBlockBytes},               // unambiguous abbreviations
           Case{"-o - --seconds 1 --seconds 2", 40 * kBlockBytes},  // the last one counts
           Case{"--blocks=3 -o -", 3 * kBlockBytes},
           Case{"-b 3 -o -", 3 * kBlockBytes},
           Case{"--blocks 0 -o -", 0},
           Case{"-o -", 200 * kBlockBytes},  // ten seconds unless told
           Case{"--loops=1 -o -", kCycleBytes},
           Case{"-l 2 -o -", 2 * kCycleBytes},
       }) {
    SCOPED_TRACE(c.arguments);
    ScratchFolder folder;
    const ToolRun run = runTool(c.arguments, folder.file("out.raw"));
    EXPECT_EQ(run.status, 0);
    // Standard error has to stay empty, so a warning on a successful run fails the case too.
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(fileText(folder.file("out.raw")).size(), c.bytes);
  }
}

// FILE.seq may stand before, between or after the options, or after "--",
// also where POSIXLY_CORRECT would stop getopt at the first operand.
TEST(RenderOptions, TheFileMayStandAnywhere) {
  ScratchFolder folder;
  const std::string path = folder.file("-busy.seq");  // looks like an option, after "--"
  // The state is reset first so that the saved file holds the busy state alone, whatever an
  // earlier test in this process left behind.
  resetToStartupState();
  applyBusyState();
  ASSERT_TRUE(saveSequence(path).saved);
  // Two blocks, matching the -b 2 in every case below; change both together.
  const std::string expected = expectedRender(path, 2);
  struct Case {
    std::string prefix, arguments;
  };
  // The leading ./ keeps getopt from reading the name as options. The bare name works only after
  // --, where option parsing has ended.
  const std::string relative = "./-busy.seq";
  for (const Case& c : {Case{"", relative + " -b 2 -o -"}, Case{"", "-b 2 " + relative + " -o -"},
                        Case{"", "-b 2 -o - -- -busy.seq"},
                        Case{"export POSIXLY_CORRECT=1; ", relative + " -b 2 -o -"}}) {
    SCOPED_TRACE(c.prefix + c.arguments);
    // The prefix runs in the shell before the tool: cd makes the relative names resolve, and
    // POSIXLY_CORRECT has to be exported for the tool to inherit it.
    const ToolRun run = runTool(c.arguments, folder.file("out.raw"),
                                c.prefix + "cd " + quoted(folder.file("")) + "; ");
    EXPECT_EQ(run.status, 0) << run.stderrText;
    // A plain comparison inside EXPECT_TRUE keeps raw samples out of the failure message.
    EXPECT_TRUE(fileText(folder.file("out.raw")) == expected);
  }
}

TEST(RenderOptions, HelpAndVersion) {
  // Help wins over an unknown option that follows it, and over an output already requested: with
  // "-o - -h" the text, not audio, goes to standard output.
  for (const char* arguments : {"--help", "-h", "--help --frobnicate", "-o - -h"}) {
    SCOPED_TRACE(arguments);
    ScratchFolder folder;
    const ToolRun run = runTool(arguments, folder.file("out"));
    EXPECT_EQ(run.status, 0);
    const std::string help = fileText(folder.file("out"));
    // rfind with position 0 can match only at the start, so this is a prefix test: nothing may be
    // printed before the usage line.
    EXPECT_EQ(help.rfind("Usage: vimbrel-render [options] [FILE.seq]\n", 0), 0u) << help;
    for (const char* option :
         {"-s, --seconds=S", "-b, --blocks=N", "-l, --loops=N", "-o, --output=PATH",
          "-m, --midi=PATH", "-r, --resave=PATH", "--stems=DIR", "-h, --help", "-V, --version"})
      EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  ScratchFolder folder;
  EXPECT_EQ(runTool("--version", folder.file("out")).status, 0);
  EXPECT_EQ(fileText(folder.file("out")).rfind("vimbrel-render ", 0), 0u);
}

// The manual page names every option that --help lists, long and short.
TEST(RenderOptions, TheManualPageDocumentsEveryOption) {
  const std::string manual = fileText(VIMBREL_MANUAL_PATH);
  // Stops here when the manual could not be read, instead of reporting each option as
  // undocumented.
  ASSERT_NE(manual, "");
  ScratchFolder folder;
  ASSERT_EQ(runTool("--help", folder.file("help")).status, 0);
  const std::string help = fileText(folder.file("help"));
  std::size_t options = 0;
  // Walks the entries that start with two spaces and a dash. The first search needs no newline
  // before it; later ones start at the dash just handled, so they move on to a following line.
  for (std::size_t at = help.find("  -"); at != std::string::npos; at = help.find("\n  -", at)) {
    at = help.find('-', at);
    const std::string shortName = help.substr(at + 1, 1);
    const std::size_t longAt = help.find("--", at) + 2;
    // The long name ends at an equals sign, a space or a line end: "-s, --seconds=S" yields "s"
    // and "seconds".
    const std::string longName = help.substr(longAt, help.find_first_of("= \n", longAt) - longAt);
    SCOPED_TRACE(longName);
    // The manual is roff source, where an option's dash is written as \-, hence the doubled
    // backslashes here. The spaces around the short form keep it from matching inside a longer
    // word.
    EXPECT_NE(manual.find(" \\-" + shortName + " "), std::string::npos) << shortName;
    EXPECT_NE(manual.find("\\-\\-" + longName), std::string::npos) << longName;
    ++options;
  }
  // Counts the entries that have a short letter, so a change in the help layout that makes the
  // loop match nothing cannot pass unnoticed. Adding such an option means raising this number.
  EXPECT_EQ(options, 8u);
}

// Each refusal ends with status 2, says what is wrong, points to --help, and
// writes nothing.
TEST(RenderOptions, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* arguments;
    const char* message;  // the first line on stderr
  };
  // The upper bounds agree with each other: 86400 seconds at 20 blocks each are 1728000 blocks, so
  // 1728001 is the first count refused. When two lengths clash, the message names them in the
  // order given. a.seq and b.seq do not exist, yet the complaint is about their number, so the
  // operands are counted before a file is opened.
  for (const Case& c : {
           Case{"--frobnicate -o -", "unrecognized option '--frobnicate'"},
           Case{"-x -o -", "invalid option -- 'x'"},
           Case{"-o", "option requires an argument -- 'o'"},
           Case{"--output", "option '--output' requires an argument"},
           Case{"-o - --midi", "option '--midi' requires an argument"},
           Case{"--resave", "option '--resave' requires an argument"},
           Case{"--help=yes", "option '--help' doesn't allow an argument"},
           Case{"--seconds=abc -o -", "--seconds takes a number of seconds from 0 to 86400"},
           Case{"--seconds -1 -o -", "--seconds takes a number of seconds from 0 to 86400"},
           Case{"--seconds 86401 -o -", "--seconds takes a number of seconds from 0 to 86400"},
           Case{"--seconds nan -o -", "--seconds takes a number of seconds from 0 to 86400"},
           Case{"--blocks 1.5 -o -", "--blocks takes a whole number of blocks from 0 to 1728000"},
           Case{"-b 1728001 -o -", "--blocks takes a whole number of blocks from 0 to 1728000"},
           Case{"--loops 0 -o -", "--loops takes a whole number of cycles, 1 or more"},
           Case{"--loops -1 -o -", "--loops takes a whole number of cycles, 1 or more"},
           Case{"--loops=two -o -", "--loops takes a whole number of cycles, 1 or more"},
           Case{"--loops 2 --blocks 3 -o -",
                "--loops and --blocks exclude each other: give one length"},
           Case{"-s 1 -l 1 -o -", "--seconds and --loops exclude each other: give one length"},
           Case{"-b 1 -s 1 -o -", "--blocks and --seconds exclude each other: give one length"},
           Case{"--blocks 1", "--output is required (or --midi, --resave or --stems)"},
           Case{"--output= ", "--output takes a path, or -"},
           Case{"--midi - -o x.wav", "--midi takes the path of a file"},
           Case{"--midi x.mid -o x.mid", "\"x.mid\" is given for two files"},
           Case{"--stems - -o x.wav", "--stems takes the path of a folder"},
           Case{"--stems=", "--stems takes the path of a folder"},
           Case{"-o /dev/null",
                "cannot tell the audio format of \"/dev/null\": use .wav, "
                ".flac or .ogg, or - for raw samples"},
           Case{"a.seq b.seq -o -",
                "only one FILE.seq can be loaded, \"a.seq\" and \"b.seq\" were given"},
           Case{"-o x.mp3",
                "cannot tell the audio format of \"x.mp3\": use .wav, .flac or .ogg, or - for raw "
                "samples"},
       }) {
    SCOPED_TRACE(c.arguments);
    ScratchFolder folder;
    // Running inside the scratch folder makes relative outputs such as x.wav land where the
    // listing below would reveal them.
    const ToolRun run = runTool(std::string(c.arguments), folder.file("out"),
                                "cd " + quoted(folder.file("")) + "; ");
    EXPECT_EQ(run.status, 2);
    // The whole of standard error is compared, so an extra line fails as well as a wrong one.
    EXPECT_EQ(run.stderrText, std::string("vimbrel-render: ") + c.message +
                                  "\n(vimbrel-render --help shows the options)\n");
    EXPECT_EQ(fileText(folder.file("out")), "");
    // The one name allowed is the file that standard output was redirected into.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
  }
}

}  // namespace
