// Library texts and decks nobody here wrote, through the Quellin front end.
#include "quellin/QuellinFrontEnd.h"
#include "tests/FrontEndTesting.h"

namespace corvane {
namespace {

TEST(QuellinModelCorpus, EveryFileConverts) {
    testing_support::ExpectCorpusConverts(
        [] { return CreateQuellinFrontEnd([](TLineList&) { return false; }); });
}

} // namespace
} // namespace corvane
