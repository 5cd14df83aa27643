/*
 * Runs the match subcommand from the command line to the exit status. MatchMain parses and
 * validates the options, then either plays one game as a worker process or hands over to Play.
 * Play takes results one at a time in game order, from worker processes or from tables read back,
 * and passes each through the same scoring, row and progress step, which can end the match early.
 * Outputs are opened before the first game and committed after the last, so that a failure or an
 * interrupt on the way leaves the files as they were.
 */
#include "match/Match.h"

#include <memory>

#include "adapter/ProgramName.h"
#include "match/GameWorkers.h"
#include "match/GamesTable.h"
#include "match/Report.h"
#include "match/Sha256.h"
#include "outputs/OutputFile.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Libraries.h"
#include "program/Options.h"
#include "program/SandboxChild.h"

namespace torvasin::arena::match {
namespace {

// The line on a terminal while the match goes on: "game G of N (P%)", with
// the SPRT's ratio and bounds when there is one.
class MatchProgress {
public:
    // A null terminal turns the whole class into a no-op, which is how Play silences it. The
    // options are held by reference and must outlive this object.
    MatchProgress(std::ostream* terminal, const MatchOptions& options)
        : terminal_(terminal), options_(options) {}
    void Show(const Scoring& scoring) {
        if (terminal_ == nullptr) return;
        // The line is redrawn in place: back to its start, erase to its end, write again without a
        // newline. The percentage is a whole-number division and rounds down, so 199 of 200 shows
        // 99%.
        const std::int64_t games = options_.Games();
        *terminal_ << "\r\033[K" << kProgram << " match: game " << scoring.GamesTaken() << " of "
                   << games << " (" << scoring.GamesTaken() * 100 / games << "%)";
        if (options_.sprt) *terminal_ << ", " << LlrText(scoring.Llr(), *options_.sprt);
        *terminal_ << std::flush;
        shown_ = true;
    }
    void Clear() {
        // Erases only when a line was shown, so a message to standard error starts on an empty
        // line and a match without progress gets no stray control codes.
        if (terminal_ != nullptr && shown_) *terminal_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    std::ostream* terminal_;
    const MatchOptions& options_;
    bool shown_ = false;
};

// Checks every library (it loads and is a plug-in) and hashes its bytes;
// throws BadInput.
std::vector<SideLibrary> CheckLibraries(const MatchOptions& options) {
    std::vector<KindLibrary> sides;
    std::vector<SideLibrary> named;
    for (int side = 0; side < options.Sides(); ++side) {
        const std::string& path = options.sideLibrary[static_cast<std::size_t>(side)];
        sides.push_back({path, path, "--kind " + std::string(KindName(side))});
    }
    try {
        // In a sandboxed child: no plug-in code runs in this process.
        arena::CheckLibraries(sides, options.sandbox);
        // The hashes follow the order of the sides, which is how PlayedWithLines numbers them. A
        // library that cannot be loaded or hashed ends as BadInput through the handlers below.
        for (const KindLibrary& side : sides)
            named.push_back({side.label, Sha256OfFile(side.path)});
    } catch (const host::LoadError& error) {
        throw BadInput(error.what());
    } catch (const std::runtime_error& error) {
        throw BadInput(error.what());
    }
    return named;
}

int Play(const MatchOptions& options, const std::vector<std::string>& arguments,
         const Console& console) {
    const std::vector<SideLibrary> libraries = CheckLibraries(options);
    // Inputs and outputs go into one list, and RefuseSharedFiles sees them together before either
    // output is opened.
    std::vector<NamedFile> files;
    for (int side = 0; side < options.Sides(); ++side) {
        files.push_back({"--kind " + std::string(KindName(side)),
                         options.sideLibrary[static_cast<std::size_t>(side)], false});
    }
    for (const std::string& part : options.fromGames)
        files.push_back({"--from-games", part, false});
    if (!options.games.empty()) files.push_back({"--games", options.games});
    if (!options.summary.empty()) files.push_back({"--summary", options.summary});
    std::unique_ptr<OutputFile> games;
    std::unique_ptr<OutputFile> summary;
    try {
        RefuseSharedFiles(files);
        if (!options.games.empty()) games = std::make_unique<OutputFile>(options.games);
        if (!options.summary.empty()) summary = std::make_unique<OutputFile>(options.summary);
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }
    // Every game of a table that comes from other matches was checked
    // before anything is written.
    std::vector<GameResult> joined;
    if (!options.fromGames.empty()) joined = ReadGames(options, libraries, options.fromGames);

    const RowFormat format = GamesFormat(options.games);
    if (games != nullptr) WriteGamesHeader(games->Stream(), format, options, libraries);
    Scoring scoring(options.Sides(), options.world.perKind, options.sprt, options.forfeits,
                    options.score);
    MatchProgress progress(console.errIsTerminal && !options.quiet ? &console.err : nullptr,
                           options);
    // One step for games played and games joined. Add comes first because GamesTaken then gives
    // the row its number, counted from 1; the game that ends the match still gets its row. False
    // means that no more games are wanted.
    const auto take = [&](const GameResult& result) {
        const bool more = scoring.Add(result);
        if (games != nullptr) {
            WriteGameRow(games->Stream(), format, options, scoring.GamesTaken(), result);
        }
        progress.Show(scoring);
        return more;
    };
    // The flag is optional: without one a match cannot be interrupted this way. It is asked again
    // after the last game, below.
    const auto interrupted = [&console] {
        return console.interrupted != nullptr && console.interrupted->load();
    };

    GamesEnd end;
    try {
        if (!options.fromGames.empty()) {
            for (const GameResult& result : joined) {
                // The joined games are sorted, so the first number that is not the next one marks
                // a gap. With games 1, 2, 5 and 6 the loop leaves at 5 with two taken, and the
                // error below names game 3.
                if (result.game != scoring.GamesTaken() + 1) break;
                ++end.taken;
                if (!take(result)) {
                    end.how = GamesEnd::How::kStopped;
                    break;
                }
            }
            // A gap matters only if the scoring still wanted games; after an early stop the rest
            // is ignored, missing or not.
            if (end.how != GamesEnd::How::kStopped && end.taken < options.Games()) {
                const std::int64_t game = end.taken + 1;
                throw BadInput("--from-games: seed " + std::to_string(options.SeedOf(game)) +
                               ", round " + std::to_string(options.RoundOf(game) + 1) +
                               " is in none of the tables");
            }
        } else {
            const WorkerFolder folder;
            // `arguments` is the command line as it was given, handed on for the worker processes,
            // and `folder` stays alive until PlayGames returns.
            end = PlayGames(options, arguments, folder.Path(), interrupted, take);
        }
    } catch (const OutputError& error) {
        // Cleared before the message, which would otherwise run on from the progress line.
        progress.Clear();
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    progress.Clear();
    if (end.how == GamesEnd::How::kFailed) {
        console.err << end.error << '\n';
        return kExitFailed;
    }
    const bool cut = end.how == GamesEnd::How::kInterrupted;
    // Nothing finished is nothing to keep: the outputs stay as they were.
    if (cut && (!options.keepFinished || end.taken == 0)) {
        console.err << kProgram << ": interrupted with " << end.taken << " of " << options.Games()
                    << " games finished; the output files were left as they were\n";
        return kExitInterrupted;
    }

    const std::string report = FormatReport(options, libraries, scoring, cut);
    try {
        if (games != nullptr && cut) {
            // Must follow the last row: ReadGames refuses a table with this line, so a table cut
            // short cannot be joined as if it were whole.
            WriteGamesInterrupted(games->Stream(), format, end.taken, options.Games());
        }
        if (summary != nullptr) summary->Stream() << report;
        console.out << report << std::flush;
        // Both files are finished before either is committed, so an error in finishing the summary
        // also keeps the games table from being committed.
        for (OutputFile* file : {games.get(), summary.get()}) {
            if (file != nullptr) file->Finish();
        }
        // An interrupt that came after the last game still discards the files, unless
        // --keep-finished was given; then the complete results are committed and the exit status
        // is that of success.
        if (!cut && interrupted() && !options.keepFinished) {
            console.err << kProgram
                        << ": interrupted at the end; the output files were left as they were\n";
            return kExitInterrupted;
        }
        for (OutputFile* file : {games.get(), summary.get()}) {
            if (file != nullptr) file->Commit();
        }
    } catch (const OutputError& error) {
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    // The files are in place by now, yet the status still tells a caller that the match was not
    // completed.
    if (cut) {
        console.err << kProgram << ": interrupted after " << end.taken << " of " << options.Games()
                    << " games; the finished games were written\n";
        return kExitInterrupted;
    }
    return kExitSuccess;
}

}  // namespace

int MatchMain(int argc, const char* const* argv, const Console& console) {
    MatchOptions options;
    std::vector<std::string> arguments;
    // Copied as given, before parsing, for Play to pass to PlayGames.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

    CLI::App app(
        "Plays plug-ins against each other over a range of seeds, each seed once per side with "
        "the sides' places turned between its games, and reports which side is better.",
        std::string(kProgram) + " match");
    AddMatchOptions(app, options);
    // A status here means that parsing has already settled the run, so nothing is validated or
    // played.
    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    // Validation and play both run inside, so a BadInput thrown from either is reported in one
    // place.
    return ReportingFailures(console.err, [&] {
        ValidateMatch(options);
        // workerGame is set by ValidateMatch from --match-game, so this test has to come after it.
        // A worker plays its one game and does not reach the checks and outputs of Play.
        if (options.workerGame > 0) return PlayGame(options, console);
        return Play(options, arguments, console);
    });
}

}  // namespace torvasin::arena::match
