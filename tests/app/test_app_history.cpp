// The history file stops taking lines (here a folder took its name): the controller says so
// once, on standard error and in a warning balloon, while the lines wait in the module; once
// the file can be written they are all there, in order, and the recovery is said once.
#include <gtest/gtest.h>

#include <filesystem>

#include "uControllerHarness.h"

namespace fs = std::filesystem;

TEST(ControllerHistory, LinesTheFileCannotTakeAreSaidOnceAndWrittenLater)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error)) << error;
    std::vector<std::string> notices;
    h.C().SetNoticeWriter([&notices](const std::string& Text) { notices.push_back(Text); });
    const std::string path = h.Dir() + "/historico.txt";
    fs::rename(path, h.Dir() + "/historico.antigo");
    fs::create_directory(path);

    h.C().LogHistory("primeira guardada");
    h.C().LogHistory("segunda guardada");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(
        notices[0].rfind("Não foi possível gravar o histórico (" + path + "): Falha ao abrir/criar ", 0), 0u)
        << notices[0];
    EXPECT_NE(
        notices[0].find("As linhas ficam guardadas e serão gravadas quando o arquivo puder ser gravado."),
        std::string::npos);
    ASSERT_EQ(h.Notifications.size(), 1u);
    EXPECT_EQ(h.Notifications[0].Title, "ZOR Ravelo \u2014 Atenção");
    EXPECT_EQ(h.Notifications[0].Text.rfind("Não foi possível gravar o histórico: Falha ao abrir/criar ", 0),
              0u)
        << h.Notifications[0].Text;
    EXPECT_EQ(h.Notifications[0].Icon, 2);

    fs::remove(path);
    h.C().LogHistory("de novo no arquivo");
    EXPECT_EQ(h.History(),
              (std::vector<std::string>{"primeira guardada", "segunda guardada", "de novo no arquivo"}));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1],
              "O histórico voltou a ser gravado; as linhas guardadas enquanto isso foram gravadas.");
    h.C().LogHistory("mais uma");
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(h.Notifications.size(), 1u);
}
