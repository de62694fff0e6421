/*
 * Turns argc and argv into a CommandLineParse: either options to run with, or a text and a status
 * to stop with. The option descriptions hold pointers into the result's fields; the words are
 * first rewritten so that --fullscreen works with or without a number, then the library parses
 * them and fills the fields. Checks on ranges and on options that exclude each other come last,
 * and the first that fails decides the message.
 */
#include "src/app/CommandLine.h"

#include <boost/program_options.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Strings.h"
#include "src/instrument/InstrumentSizes.h"

#ifndef VIREPLEX_VERSION
// A build that defines the macro itself keeps its value; otherwise --version prints "vireplex
// unknown".
#define VIREPLEX_VERSION "unknown"
#endif

namespace po = boost::program_options;

namespace {

// Binds options to addresses inside `into`, so that object must stay in place until po::notify has
// written through them. Help and version have no field and are looked up by name afterwards. The
// library copies the descriptions built from temporary strings within the same statement, so their
// c_str() pointers need not last longer.
po::options_description describeOptions(CommandLine& into) {
  po::options_description options("Options", 120, 80);
  // clang-format off
  options.add_options()
    ("help,h", "show this help and exit")
    ("version", "show the version and exit")
    ("sounds", po::value(&into.soundsFolder)->value_name("FOLDER"),
     ("take the " + std::to_string(kBankPlayers) + " sounds from FOLDER instead of the data folder's audio/").c_str())
    ("record", po::bool_switch(&into.record), "start recording at once (the R key stops it)")
    ("render", po::value(&into.renderPerformance)->value_name("PERFORMANCE"),
     "render PERFORMANCE offline, without a window or sound card")
    ("painting", po::value(&into.picture)->value_name("PICTURE"),
     "the painting, as PICTURE without an option")
    ("wav", po::value(&into.wavOut)->value_name("OUT.wav"), "with --render: write the mix to OUT.wav")
    ("midi", po::value(&into.midiOut)->value_name("OUT.mid"), "with --render: write the MIDI to OUT.mid")
    ("osc", po::value(&into.osc)->value_name("HOST:PORT"), "send the readings as OSC over UDP to HOST:PORT")
    ("session", po::value(&into.session)->value_name("FILE.performance"),
     "start from the state at the start of FILE.performance (S writes one)")
    ("preset", po::value(&into.preset)->value_name("N"),
     ("recall octave preset N (" + platform::rangeText(0, kPresetCount - 1) +
      ") as the loading phase ends, as its load cell would").c_str())
    ("midi-in", po::bool_switch(&into.midiIn),
     "open the MIDI input \"Vireplex MIDI In\": controllers play the panel (L learns them)")
    ("midi-connect", po::value(&into.midiConnect)->value_name("PATTERN")->composing(),
     "connect \"Vireplex MIDI Out\" to every MIDI input whose name contains PATTERN, also those that "
     "appear later (may be repeated)")
    ("audio", po::value(&into.audio)->value_name("BACKEND"),
     "send the sound to jack, pulse or alsa, or to none (silent)")
    ("audio-device", po::value(&into.audioDevice)->value_name("NAME"),
     "send the sound to the output NAME, as --list-devices names it")
    ("list-devices", po::bool_switch(&into.listDevices), "list the sound outputs and exit")
    ("fullscreen", po::value(&into.monitor)->value_name("N")->implicit_value(-1),
     "start full screen on the monitor under the pointer, or on monitor N (0 is the first); F11 goes "
     "full screen and back at any time")
    ("kiosk", po::bool_switch(&into.kiosk),
     "run as an installation: full screen, the pointer hidden, the links closed, and F11, Escape, R, S "
     "and L doing nothing");
  // clang-format on
  return options;
}

// Prints just the set passed in, which keeps the internal "picture" option out of the help.
std::string usage(const po::options_description& options) {
  std::ostringstream text;
  text << "Usage: vireplex [PICTURE] [options]\n"
          "       vireplex --render PERFORMANCE [--painting PICTURE] [--sounds FOLDER] --wav OUT.wav "
          "--midi OUT.mid\n\n"
       << options;
  return text.str();
}

// Status 2 sets a mistake apart from help and version, which stop with 0. The parse returned is a
// new one, so options filled before the mistake was found do not reach the caller.
CommandLineParse mistake(const std::string& what) {
  CommandLineParse parse;
  parse.exit = true;
  parse.status = 2;
  parse.text = "vireplex: " + what + " (vireplex --help lists the options)\n";
  return parse;
}

// "--fullscreen N" is read as "--fullscreen=N", and "--fullscreen" alone as the monitor under the
// pointer: the word after it is a monitor only when it is a number, never the picture.
std::vector<std::string> joinMonitorNumber(int argc, const char* const argv[]) {
  std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "--fullscreen") continue;
    const std::string next = i + 1 < words.size() ? words[i + 1] : "";
    // At most three digits count as a monitor: "--fullscreen 2" becomes "--fullscreen=2", while
    // "--fullscreen 2024" leaves 2024 to be the picture.
    if (!next.empty() && next.size() <= 3 && next.find_first_not_of("0123456789") == std::string::npos) {
      words[i] += "=" + next;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      // With "--fullscreen sea.png" the value is attached here, so the parser cannot take sea.png
      // for it and the word stays positional.
      words[i] += "=-1";
    }
  }
  return words;
}

}  // namespace

CommandLineParse parseCommandLine(int argc, const char* const argv[]) {
  CommandLineParse parse;
  po::options_description options = describeOptions(parse.options);
  po::options_description hidden;
  std::string positional;
  // A bare word needs an option name to land on. It gets its own string, not options.picture, so
  // that the code below can tell it from --painting and refuse both together.
  hidden.add_options()("picture", po::value(&positional));
  po::options_description all;
  all.add(options).add(hidden);
  po::positional_options_description positionals;
  positionals.add("picture", 1);

  po::variables_map given;
  try {
    const std::vector<std::string> words = joinMonitorNumber(argc, argv);
    po::store(po::command_line_parser(
                  std::vector<std::string>(words.begin() + (words.empty() ? 0 : 1), words.end()))
                  .options(all)
                  .positional(positionals)
                  .run(),
              given);
    // store just collects the values; notify writes them into the bound fields, so parse.options
    // holds its defaults until here.
    po::notify(given);
  } catch (const po::too_many_positional_options_error&) {
    // Caught ahead of po::error, its base class, which would otherwise replace this plainer
    // message.
    return mistake("give one picture at most");
  } catch (const po::error& e) {
    return mistake(e.what());
  }

  // Answered before the checks below, so "--help --preset 99" still prints the help; words the
  // parser itself rejects have already ended in a mistake.
  if (given.count("help")) {
    parse.exit = true;
    parse.text = usage(options);
    return parse;
  }
  if (given.count("version")) {
    parse.exit = true;
    parse.text = std::string("vireplex ") + VIREPLEX_VERSION + "\n";
    return parse;
  }
  if (!positional.empty()) {
    if (given.count("painting")) return mistake("give the picture once: as PICTURE or with --painting");
    parse.options.picture = positional;
  }
  const std::string& audio = parse.options.audio;
  if (given.count("audio") && audio != "jack" && audio != "pulse" && audio != "alsa" && audio != "none")
    return mistake("--audio takes jack, pulse, alsa or none");
  if (audio == "none" && given.count("audio-device")) return mistake("--audio none has no device to choose");
  parse.options.fullScreen = given.count("fullscreen") > 0 || parse.options.kiosk;
  // -1 passes, since it stands for the monitor under the pointer.
  if (given.count("fullscreen") && parse.options.monitor < -1)
    return mistake("--fullscreen takes a monitor number 0 or more, or none");
  if (given.count("preset") && (parse.options.preset < 0 || parse.options.preset >= kPresetCount))
    return mistake("--preset takes a preset number " + platform::rangeText(0, kPresetCount - 1));
  const bool rendering = given.count("render") > 0;
  if (rendering) {
    if (parse.options.wavOut.empty() && parse.options.midiOut.empty())
      return mistake("--render needs --wav OUT.wav, --midi OUT.mid or both");
    if (parse.options.record) return mistake("--record and --render cannot be used together");
    if (given.count("osc")) return mistake("--osc and --render cannot be used together");
    if (given.count("session")) return mistake("--session and --render cannot be used together");
    if (given.count("preset")) return mistake("--preset and --render cannot be used together");
    for (const char* live : {"midi-in", "midi-connect", "audio", "audio-device", "fullscreen", "kiosk"}) {
      // A bool_switch defaults to false and so is counted even when absent; defaulted() tells a
      // given --kiosk from that default.
      if (given.count(live) && !given[live].defaulted())
        return mistake(std::string("--") + live + " and --render cannot be used together");
    }
  } else if (given.count("wav") || given.count("midi")) {
    return mistake("--wav and --midi go with --render");
  }
  return parse;
}
