// Scripts that fit the parameters of piecewise-linear equivalents by simulating the device under test, and
// the lookup of a part's additional limits. Each answers name=value items joined by blanks.
#pragma once

#include "simulator/CorvaneScriptRunner.h"
#include "simulator/Installation.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

inline constexpr char kInvalidModelText[] = "Invalid character in model text: ";
inline constexpr char kNoExtractionResults[] = "The model parameter extraction wrote no results for ";

class TExtractModelParameterScriptRunner : public TCorvaneScriptRunner {
public:
    TExtractModelParameterScriptRunner(std::string device, std::string deviceType,
                                       const std::vector<std::string>* modelLines);

    // Every text written between '...' in the script: a quote or line break in one would end the string
    // and let the rest run as script lines. Sets ErrorText and answers false for such a text.
    bool CheckModelText();

    std::string Device;
    std::string DeviceType;                     // "subckt", or else Device is a model name
    const std::vector<std::string>* ModelLines; // borrowed; may be none
    std::string Results;

protected:
    // Output lines joined by blanks; a line that reports an error fails the extraction with that line.
    bool ReadResults() override;

    // The script lines that put the device under test and its model lines at the end of the test netlist and
    // simulate it; the lines after them run when the simulation succeeded.
    void WriteDeviceUnderTest(TScriptFile& script, std::string_view pins, std::string_view subcktInstance,
                              std::string_view modelInstance) const;
    int ModelLineCount() const;
    // The texts besides the model lines that the script writes inside '...'.
    virtual std::vector<std::string_view> QuotedTexts() const;
};

class TExtractZenerScriptRunner : public TExtractModelParameterScriptRunner {
public:
    using TExtractModelParameterScriptRunner::TExtractModelParameterScriptRunner;

protected:
    void WriteScriptBody(TScriptFile& script) override;
};

class TExtractMOSFETScriptRunner : public TExtractModelParameterScriptRunner {
public:
    using TExtractModelParameterScriptRunner::TExtractModelParameterScriptRunner;

    bool IsPChannel = false;
    std::string PinMapping;

protected:
    void WriteScriptBody(TScriptFile& script) override;
    std::vector<std::string_view> QuotedTexts() const override;

private:
    void WriteMosfetUnderTest(TScriptFile& script) const;
    void WriteDcTest(TScriptFile& script) const;
    void WriteBodyDiodeTest(TScriptFile& script) const;
    void WriteCapacitanceTest(TScriptFile& script) const;
    void WriteResults(TScriptFile& script) const;
};

class TGetAdditionalParametersScriptRunner : public TExtractModelParameterScriptRunner {
public:
    TGetAdditionalParametersScriptRunner(std::string device, std::string deviceType)
        : TExtractModelParameterScriptRunner(std::move(device), std::move(deviceType), nullptr) {}

protected:
    void WriteScriptBody(TScriptFile& script) override;
};

// Runs the runner; on failure shows its ErrorText in an error dialog and leaves results as they were.
bool RunExtraction(TExtractModelParameterScriptRunner& runner, std::string& results);

// The extractions of one deck conversion: the installation is looked up once, and a failure that many models
// share is reported once, naming their number. On failure the results stay as they were.
class TExtractionSession {
public:
    bool ExtractZenerParameters(const std::string& device, const std::string& deviceType,
                                const std::vector<std::string>& modelLines, std::string& results);
    bool ExtractMosfetParameters(const std::string& device, const std::string& deviceType,
                                 const std::string& pinMapping, std::string& results,
                                 const std::vector<std::string>& modelLines, bool isPChannel);
    bool GetAdditionalParameters(const std::string& device, const std::string& deviceType,
                                 std::string& results);
    // Runs any extraction script: its results on success, its failure counted.
    bool Run(TExtractModelParameterScriptRunner& runner, std::string& results);
    // Shows each failure in an error dialog once, in the order they first happened, and forgets them.
    void ReportFailures();

private:
    // False without an installation: no script can run then.
    bool Installed();
    bool Fail(const std::string& errorText);

    TInstallationLookupScope lookup_;
    std::optional<bool> installed_;
    std::vector<std::pair<std::string, int>> failures_; // error text, number of models, in order
    std::unordered_map<std::string, std::size_t> failureIndex_;
};

// Each runs one extraction in a session of its own.
bool ExtractZenerParameters(const std::string& device, const std::string& deviceType,
                            const std::vector<std::string>& modelLines, std::string& results);
bool ExtractMosfetParameters(const std::string& device, const std::string& deviceType,
                             const std::string& pinMapping, std::string& results,
                             const std::vector<std::string>& modelLines, bool isPChannel);
bool GetAdditionalParameters(const std::string& device, const std::string& deviceType, std::string& results);

} // namespace corvane
