/*
 * Works out what a run would do by driving the real RunSequence with a target that binds each
 * output to a plan instead of the disk. The sequence fills the plans and the findings as it goes,
 * and PlanRun then turns both into one fate for each output of the type found. ReadConfiguration
 * is separate: it converts without outputs, for the type, the area count and the warnings.
 */
#include "run/run_plan.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "run/run_sequence.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// Binds each output to the plan device, one record for each output.
class PlanTarget final : public OutputTarget {
  public:
    PlanTarget(const BackupPolicy& policy, const OutputFile* kept, std::string* bytes)
        : policy_(policy), kept_(kept), bytes_(bytes) {}

    void Bind(TextFile& file, const OutputFile& output) override {
        OutputPlan& plan = PlanOf(output);
        // Outputs are told apart by address, so `kept` has to point into the Outputs table; a copy
        // of a row would match nothing. With `kept` null, no plan collects bytes.
        plan.keep = &output == kept_ ? bytes_ : nullptr;
        BindPlannedOutput(file, output.createdName, policy_, plan);
    }

    // An output that was never bound still has its default plan, which FateOf reads as incomplete.
    OutputPlan& PlanOf(const OutputFile& output) { return plans_[PlaceOf(output)]; }

  private:
    const BackupPolicy& policy_;
    const OutputFile* kept_;
    std::string* bytes_;
    std::array<OutputPlan, std::size(Outputs)> plans_;
};

// The file --keep leaves: what a report says of it.
OutputPlan KeptFile(const OutputFile& output) {
    OutputPlan plan;
    plan.name = ResolveName(output.name);
    plan.exists = true;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(plan.name, error);
    // With the error_code overload a failed call returns the largest uintmax_t rather than
    // throwing, so the size is used only when there was no error.
    plan.oldSize = error ? 0 : size;
    return plan;
}

// Completion is looked at first, so an output finished before the run failed keeps its own fate.
// If the first output replaced a file and the second failed, the result is Replaced, then Fails.
Fate FateOf(const OutputPlan& plan, bool failedHere) {
    if (plan.complete) {
        if (!plan.exists) {
            return Fate::Created;
        }
        return plan.unchanged ? Fate::Unchanged : Fate::Replaced;
    }
    return failedHere ? Fate::Fails : Fate::NotReached;
}

}  // namespace

ConfigurationReport ReadConfiguration(const Settings& settings) {
    Conversion conversion{settings.configName};
    WarningScan scan;
    // The scan is attached before the conversion reads the configuration and is finished after it,
    // once the type is known.
    StartWarnings(conversion, scan);
    RunFindings findings;
    ConvertWithoutOutputs(conversion, findings);
    return {
        .type = findings.type,
        .areaCount = findings.areaList ? findings.areaList->areaCount : 0,
        .warnings = FinishWarnings(scan, findings.type),
    };
}

PlannedRun PlanRun(Console& console, const Settings& settings, const OutputFile* kept,
                   std::string* bytes) {
    // A copy, as the caller's settings are const. Ask becomes Yes so that no question waits for
    // input; Keep stays, and existing files are then kept.
    Settings planned = settings;
    if (planned.answers == Answers::Ask) {
        planned.answers = Answers::Yes;
    }
    PlanTarget target(settings.backup, kept, bytes);
    PlannedRun result;
    // The findings are passed by reference, so what the run noted before a throw is still there,
    // including `current`, the output it was at. Exceptions other than RunError go on to the
    // caller.
    try {
        AnswersGiven answers{};
        result.status = RunSequence(console, planned, target, result.findings, answers);
        result.configurationMissing = result.status == ErrorConfigurationMissing;
    } catch (const RunError& error) {
        result.failure = error;
        result.status = error.status;
    }
    // Without a type no output applies; the status and any failure are still returned.
    if (result.findings.type == nullptr) {
        return result;
    }
    for (const OutputFile& output : Outputs) {
        if (!Writes(*result.findings.type, output)) {
            continue;
        }
        // Kept outputs are sorted out first: they were never completed, so FateOf would call them
        // NotReached.
        if (std::ranges::find(result.findings.kept, &output) != result.findings.kept.end()) {
            result.outputs.push_back({&output, Fate::Kept, KeptFile(output)});
        } else {
            const OutputPlan& plan = target.PlanOf(output);
            // RunSequence clears `current` after its last output, so a failure later than that is
            // charged to no output and stays only in `failure` and `status`.
            const bool failedHere = result.failure && result.findings.current == &output;
            // The plan is copied into the result, since `target` ends with this function.
            result.outputs.push_back({&output, FateOf(plan, failedHere), plan});
        }
    }
    return result;
}

}  // namespace kestrune
