// The places a visitor's report does not show: the server's directories and database file
// in either separator, with the rest of the path they start, wherever they stand in a text.
#include "web/hidden_places.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

struct PlaceCase {
  const char* what = "";
  std::string json;
  std::string want;
};

TEST(HiddenPlaces, TakesThePlacesOutOfTheReport) {
  const web::HiddenPlaces places({"/srv/kelvo/var", "/srv/kelvo/var/uploads", "/db/kelvo.db", ""});
  const PlaceCase cases[] = {
      {.what = "the upload path as the component names it",
       .json = R"j({"UpLoadPath":"\\srv\\kelvo\\var\\uploads\\"})j",
       .want = R"j({"UpLoadPath":"(a place on the server)"})j"},
      {.what = "a file below the data directory in a message",
       .json = R"j({"d":"Cannot open /srv/kelvo/var/uploads/a b.txt now"})j",
       .want = R"j({"d":"Cannot open (a place on the server) b.txt now"})j"},
      {.what = "a database file in quotes and in brackets",
       .json = R"j({"d":"Cannot open the database \"/db/kelvo.db\": no (/db/kelvo.db): x"})j",
       .want =
           R"j({"d":"Cannot open the database \"(a place on the server)\": no ((a place on the server)): x"})j"},
      {.what = "nothing of the server's",
       .json = R"j({"d":"/srv/other"})j",
       .want = R"j({"d":"/srv/other"})j"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(places.Hide(c.json), c.want) << c.what;
  }
}

}  // namespace
}  // namespace kelvo
