// Library texts through the Corvane front end: the golden files of tests/data/corvane-model.
#include "corvane/CorvaneFrontEnd.h"
#include "tests/FrontEndTesting.h"

namespace corvane {
namespace {

TEST(CorvaneModelGolden, EveryLibraryConvertsToItsExpectedText) {
    testing_support::ExpectGoldenLibraries(
        "corvane-model", [] { return CreateCorvaneFrontEnd([](TLineList&) { return false; }); });
}

} // namespace
} // namespace corvane
