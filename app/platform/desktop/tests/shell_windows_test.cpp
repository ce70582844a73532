// The shell's windows on the test desktop, driven as a user would with xdotool: the pairing
// question answered with Return and with a click on "Yes" (the answer reaching the engine and
// the headset), the onboarding window's buttons, the note, and the menu popped up. Each window
// is also photographed for a person to look at.

#include <fstream>
#include <future>

#include "bus_thread.h"
#include "capture/capture_stream.h"
#include "crypto/keypair.h"
#include "gtk_dialogs.h"
#include "gtk_menu.h"
#include "gtk_note.h"
#include "gtk_statistics_window.h"
#include "lib/records.h"
#include "menu_cases.h"
#include "pairing.h"
#include "peer/udp_peer.h"
#include "recording_stream.h"
#include "session.h"
#include "shell/app.h"
#include "shell_desktop.h"
#include "shots.h"
#include "sim_platform.h"
#include "test_env.h"

namespace raze::platform::desktop {
namespace {

// The test desktop has no panel: the work area is the monitor, without the server's word.
const DisplayServer kServer{};

using app::test::StreamLog;
namespace headset_sim = raze::sim;

// The application on the simulated backend, with the real GTK dialogs.
class ShellWindows : public ShellDesktop {
 protected:
  void SetUp() override {
    ShellDesktop::SetUp();
    // With this marker in its folder the app does not count the launch as a first start, so no
    // welcome window comes up unasked.
    std::ofstream(dir_.path() / "first-run.txt") << "1";
    sim_.session.dir = dir_.path();
  }
  // The app ends before the fixture's members are destroyed, so the dialogs and the simulated
  // platform it was given outlive it.
  void TearDown() override { app_.reset(); }

  // The free port may be taken by another program before the app binds it, so a failed launch is
  // tried again with a new port and a new App, five times at most. On success port_ is where a
  // headset reaches the engine.
  bool launch(app::AppOptions options = {}) {
    options.logToFiles = false;
    for (int tries = 0; tries < 5; ++tries) {
      options.port = port_ = peer::free_udp_port();
      app_ = std::make_unique<app::App>(platform_, options,
                                        app::test::recordingStreams(std::make_shared<StreamLog>()));
      if (app_->launch()) return true;
    }
    return false;
  }
  // Turns GTK's loop and runs the application's posted tasks until `done`.
  bool until(const std::function<bool()>& done, double seconds = 10) {
    return test_support::spinUntil(
        [&] {
          // Drained before each look, so the condition sees the effect of tasks posted since the
          // last one. They run on this thread, the one that uses GTK.
          sim_.loop.drain();
          return done();
        },
        seconds);
  }

  test_support::TempDir dir_;
  // The order of the members matters: the dialogs and the statistics window are built on
  // sim_.loop, platform_ is built on all of them, and destruction goes the other way round.
  sim::SimPlatform sim_;
  GtkDialogs dialogs_{sim_.loop};
  GtkStatisticsWindow statistics_{sim_.loop};
  // The dialogs and the statistics window are the real GTK ones; the other parts come from the
  // simulator, so a test can set the system's state and read back what the app asked of it.
  Platform platform_{sim_.loop,     sim_.session, sim_.displays, sim_.cursor,    sim_.defaults,
                     sim_.facts,    dialogs_,     sim_.note,     sim_.status,    sim_.capture,
                     sim_.encoders, sim_.sound,   sim_.input,    sim_.textFocus, sim_.output,
                     sim_.setup,    statistics_};
  std::unique_ptr<app::App> app_;
  uint16_t port_ = 0;
};

// The first widget named `name` under `widget`.
GtkWidget* named(GtkWidget* widget, const char* name) {
  // The widget itself counts as a match, so the recursion needs no separate test of each child.
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  // The list belongs to the caller but the widgets in it do not. The loop stops at the first match
  // and still reaches g_list_free.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    found = named(GTK_WIDGET(l->data), name);
  }
  g_list_free(children);
  return found;
}

// In each round a simulated headset asks to pair from a second thread while this one keeps GTK and
// the app's loop turning, since the answer passes through both. The refusal comes first: it must
// leave nothing stored, so the second round starts with no paired headset as well.
TEST_F(ShellWindows, PairingIsRefusedWithReturnAndAcceptedWithYes) {
  ASSERT_TRUE(launch());  // nothing paired: the engine lets a first headset pair
  const auto host = *Address::parse("127.0.0.1", port_);
  // The first name is split into two literals because a C right after \xA9 would be read as one
  // more hex digit of the escape.
  const struct {
    const char* name;
    bool clickYes;
    headset_sim::PairAnswer answer;
    const char* shown;  // the name as the dialog shows it
  } cases[] = {// A paragraph separator must not start a line that looks like the dialog's own.
               {"Quest A\xE2\x80\xA9\xE2\x80\xA9"
                "Code: 999 999",
                false, headset_sim::PairAnswer::Refused, "Quest ACode: 999 999"},
               {"Quest B", true, headset_sim::PairAnswer::Accepted, "Quest B"}};
  for (const auto& c : cases) {
    peer::Headset headset(Keypair::generate(), host);
    // A future from std::async waits for its thread when destroyed, and this one is declared after
    // the headset, so the thread is over before the headset goes, even when an assertion leaves
    // the loop early.
    auto pairing = std::async(std::launch::async, [&] {
      return headset_sim::pair(headset, c.name, 10 * kSeconds, [](uint32_t) {});
    });
    ASSERT_TRUE(until([&] { return dialogs_.openQuestions().size() == 1; })) << c.name;
    GtkWidget* dialog = dialogs_.openQuestions()[0];
    ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(dialog); }));
    // A mapped window may not be painted yet. The condition is never true, so this just turns
    // GTK's loop for 0.3 s.
    test_support::spinUntil([] { return false; }, 0.3);  // drawn
    GtkWidget* name = named(dialog, "headset-name");
    ASSERT_TRUE(name != nullptr && GTK_IS_LABEL(name));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(name)), c.shown);
    // Single-line mode and the ellipsis keep a name of any length on one line, so it cannot push
    // the rest of the question about.
    EXPECT_TRUE(gtk_label_get_single_line_mode(GTK_LABEL(name)));
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(name)), PANGO_ELLIPSIZE_END);
    if (!c.clickYes) {
      const auto shot = shoot(dialog, "pairing-dialog");
      ASSERT_TRUE(shot);
      EXPECT_TRUE(shot->content) << shot->file;
      EXPECT_GT(shot->width, 200);
      // Return in the question: the default answer, No.
      const auto [x, y] =
          centreOnScreen(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
      // windowfocus --sync waits until the dialog has the focus; without it Return could go to
      // another window. The pointer rests on the message area and no button is clicked, so the key
      // alone gives the answer.
      ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) +
                          " windowfocus --sync " + std::to_string(xid(dialog)) + " key Return"));
    } else {
      // The button is found by its response, not by its place, so the order of the buttons does
      // not matter here.
      GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
      EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(yes)), "Yes");
      const auto [x, y] = centreOnScreen(yes);
      ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    }
    // Polled with a wait of zero: a blocking wait would stop the GTK loop that has to handle the
    // key or the click, and the pairing could only time out.
    std::future_status status = std::future_status::timeout;
    ASSERT_TRUE(until([&] {
      status = pairing.wait_for(std::chrono::seconds(0));
      return status == std::future_status::ready;
    }));
    auto result = pairing.get();
    ASSERT_TRUE(result) << result.error().what;
    EXPECT_EQ(result->answer, c.answer) << c.name;
    EXPECT_TRUE(dialogs_.openQuestions().empty());
  }
  // The refused headset leaves no entry, so the accepted one is alone in the list.
  ASSERT_EQ(app_->core()->paired().size(), 1u);
  EXPECT_EQ(app_->core()->paired()[0].name, "Quest B");
}

// Buttons of the window in the order they appear.
void buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  // A GtkButton is a container too, so the walk goes on into it after adding it. Parents come
  // before children, and siblings come in the order their container lists them.
  if (GTK_IS_BUTTON(widget)) out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l != nullptr; l = l->next) buttons(GTK_WIDGET(l->data), out);
  g_list_free(children);
}

// The window's n-th button, once it is on screen and placed.
GtkWidget* shownButton(GtkWidget* window, size_t n) {
  // The buttons are gathered anew on each turn, because a click may have changed the rows. n
  // counts from 0, and with too few buttons the result is null. A widget that has not been laid
  // out yet is 1 pixel wide, hence the test for more than 1.
  GtkWidget* found = nullptr;
  test_support::spinUntil([&] {
    std::vector<GtkWidget*> all;
    buttons(window, all);
    found = n < all.size() ? all[n] : nullptr;
    return found != nullptr && gtk_widget_get_mapped(found) &&
           gtk_widget_get_allocated_width(found) > 1;
  });
  test_support::spinUntil([] { return false; }, 0.2);  // drawn
  return found;
}

// The click goes through the X server to whatever lies at that point, so nothing may cover the
// widget. True says that xdotool ran, not that the button reacted, so callers wait for the effect.
// Null gives false, which lets the result of shownButton be passed straight in.
bool click(GtkWidget* widget) {
  if (widget == nullptr) return false;
  const auto [x, y] = centreOnScreen(widget);
  return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Takes hidden buttons in as well. Each button needs a text label: gtk_button_get_label gives null
// for one without, and a std::string cannot be made from null.
std::vector<std::string> buttonLabels(GtkWidget* window) {
  std::vector<GtkWidget*> found;
  buttons(window, found);
  std::vector<std::string> labels;
  for (GtkWidget* b : found) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
  return labels;
}

// Each step that is allowed loses its button, so button 0 is the next thing to do each time: three
// buttons at first, two after the first click, then Done alone.
TEST_F(ShellWindows, OnboardingButtonsChangeTheDesktopAndTheRows) {
  // Set before the launch, so that the keyboard and mouse row still has something to allow.
  sim_.setup.desktop.accessibilityBus = false;
  app::AppOptions welcome;
  welcome.welcome = true;
  ASSERT_TRUE(launch(welcome));
  GtkWidget* window = dialogs_.onboardingWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(window); }));
  test_support::spinUntil([] { return false; }, 0.3);
  const auto shot = shoot(window, "onboarding");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->content) << shot->file;
  EXPECT_GE(shot->width, 560);
  // Keyboard and mouse, then the network, still to allow; the window can be left for later.
  EXPECT_EQ(buttonLabels(window), (std::vector<std::string>{"Allow…", "Allow…", "Later"}));

  ASSERT_TRUE(click(shownButton(window, 0)));
  ASSERT_TRUE(until([&] { return buttonLabels(window).size() == 2; }));
  // One request came in, and it was to switch the bus on; a second entry would mean that the click
  // was handled twice.
  EXPECT_EQ(sim_.setup.busChanges, std::vector<bool>{true});
  EXPECT_EQ(buttonLabels(window), (std::vector<std::string>{"Allow…", "Later"}));

  ASSERT_TRUE(click(shownButton(window, 0)));
  ASSERT_TRUE(until([&] { return buttonLabels(window).size() == 1; }));
  // The second click made the simulated setup probe the network once.
  EXPECT_EQ(sim_.setup.probes, 1);
  EXPECT_EQ(buttonLabels(window), std::vector<std::string>{"Done"});
  GtkWidget* done = shownButton(window, 0);
  const auto allAllowed = shoot(window, "onboarding-all-allowed");
  ASSERT_TRUE(allAllowed);
  EXPECT_TRUE(allAllowed->content);

  ASSERT_TRUE(click(done));
  // The window pointer is still used after Done, so this relies on the window being hidden and not
  // destroyed.
  ASSERT_TRUE(until([&] { return !gtk_widget_get_visible(window); }));
}

// A desktop's notification server, as far as the note uses it.
class FakeNotifications {
 public:
  FakeNotifications() {
    // Parsed once and kept for the whole process. The argument types have to agree with what
    // onCall unpacks and returns.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    // The object is registered before the name is taken, so a client that sees the name finds the
    // object there. get() waits for the bus thread, so owned_ is settled when the constructor
    // returns.
    owned_ = thread_
                 .run([this](GDBusConnection* bus) {
                   static const GDBusInterfaceVTable vtable{
                       &FakeNotifications::onCall, nullptr, nullptr, {}};
                   g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                     node->interfaces[0], &vtable, this, nullptr,
                                                     nullptr);
                   return test_support::ownName(bus, "org.freedesktop.Notifications");
                 })
                 .get();
  }
  bool owned() const { return owned_; }
  // Gives a copy made under the lock, because onCall may add an entry while the test compares.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Each branch answers its call, as a caller waiting for a reply would otherwise hang until its
  // timeout. GDBus passes on just the methods named in the XML, so the last branch can only be
  // GetServerInformation.
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<FakeNotifications*>(data);
    std::lock_guard lock(self->mutex_);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Arguments 3 and 4 of Notify, counted from 0, are the summary and the body. With &s the
      // pointers lead into parameters and are not freed.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      self->calls_.push_back(std::string("notify ") + summary + ": " + body);
      // The 7 is an arbitrary non-zero id for the notification.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      self->calls_.emplace_back("close");
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "fake", "raze tests", "1", "1.2"));
    }
  }

  test_support::BusThread thread_;
  // False when the name could not be had, for instance because another notification server holds
  // it.
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The same text is followed along two ways: the note's own window, checked for its place and size,
// and the message to the notification server. One click on the window has to end both.
TEST_F(ShellWindows, NoteSitsTopRightAndGoesOnAClickWithItsNotification) {
  FakeNotifications server;
  ASSERT_TRUE(server.owned());
  GtkNote note(sim_.loop, kServer);
  const std::string text = app::Texts(false).friendsWatching(2, false);
  note.show(text);
  GtkWidget* window = note.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(window); }));
  test_support::spinUntil([] { return false; }, 0.3);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  // The origin is counted over the whole screen, all monitors together, so the right edge is x +
  // width, here 1280 + 1920 - 8 = 3192.
  const int width = gtk_widget_get_allocated_width(window);
  // The primary monitor's work area is 1920×1080 at 1280,0: 8 px in, 6 px down.
  EXPECT_EQ(x + width, 1280 + 1920 - 8);
  EXPECT_EQ(y, 6);
  EXPECT_LE(width, GtkNote::kMaxTextWidth + 32 + 2);
  EXPECT_LT(gtk_widget_get_allocated_height(window), 120);  // wrapped to its width, not tall
  const auto shot = shoot(window, "note");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->content) << shot->file;
  // Comparing the whole list also shows that the text was sent once and not repeated.
  EXPECT_EQ(server.calls(), std::vector<std::string>{"notify Mirethal Raze: " + text});

  const auto [cx, cy] = centreOnScreen(window);
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
  ASSERT_TRUE(until([&] { return note.window() == nullptr; }));
  // The close travels over the bus to another thread and may arrive after the window has gone, so
  // it is waited for.
  ASSERT_TRUE(test_support::spinUntil([&] { return server.calls().size() == 2; }));
  EXPECT_EQ(server.calls()[1], "close");
}

TEST_F(ShellWindows, MenuPopsUpWithEveryEntry) {
  // A menu needs a window to hang from, and with no panel there is no tray icon, so a popup of one
  // pixel takes its place. At 2600,40 it is inside the primary monitor, which spans 1280 to 3200.
  GtkWidget* anchor = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(anchor), 2600, 40);
  gtk_window_resize(GTK_WINDOW(anchor), 1, 1);
  gtk_widget_show(anchor);
  ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(anchor); }));
  GtkWidget* menu = gtk_menu_new();
  // The menu is only looked at here, so choosing an entry does nothing.
  auto choice = std::make_shared<MenuChoice>([](int) {});
  const auto c = app::test::menuCases()[1];
  fillMenu(GTK_MENU_SHELL(menu), app::trayView(c.state, app::Texts(c.french)).menu, choice);
  const GdkRectangle at{0, 0, 1, 1};
  // The menu's top left corner is put at the bottom left corner of the rectangle, so it opens
  // downwards from the anchor.
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &at, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  // GTK puts a menu in a toplevel window of its own, and that window being mapped tells that the
  // menu is on screen.
  GtkWidget* top = gtk_widget_get_toplevel(menu);
  ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(top); }));
  test_support::spinUntil([] { return false; }, 0.4);
  const auto shot = shoot(menu, "menu");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->content) << shot->file;
  EXPECT_GT(shot->height, 300);  // every entry, not a stub
  gtk_menu_popdown(GTK_MENU(menu));
  // Neither widget has a parent that would destroy it, so both are destroyed here, the menu ahead
  // of the window it hangs from.
  gtk_widget_destroy(menu);
  gtk_widget_destroy(anchor);
}

// What a user meets, in English and in French, photographed for a person to look at: the
// welcome window of a first start on a desktop without a tray (the login line and the menu's
// actions), the note that says how to reach the program, the menu idle and while sharing, and
// the pairing and forgetting questions.
TEST_F(ShellWindows, WhatAUserMeetsInBothLanguages) {
  for (const bool french : {false, true}) {
    const std::string lang = french ? "fr" : "en";
    const app::Texts texts(french);
    // SetUp wrote this marker. Without it the launch counts as a first start and the welcome
    // window opens by itself.
    std::filesystem::remove(dir_.path() / "first-run.txt");
    // The app takes its language from the session, while texts serves the note, the menus and the
    // questions that this test shows itself. Both have to follow the same flag.
    sim_.session.languages = {french ? "fr_FR" : "en_GB"};
    ASSERT_TRUE(launch());
    // Told that no panel shows its icon, the app offers the menu's actions in the welcome window
    // instead.
    sim_.status.panelShows(false);
    GtkWidget* window = dialogs_.onboardingWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(window); }));
    test_support::spinUntil([] { return false; }, 0.4);
    const auto welcome = shoot(window, "welcome-" + lang);
    ASSERT_TRUE(welcome && welcome->content) << lang;
    // The network step's button, the menu's actions (pairing, the paired list, Quit) and Later.
    EXPECT_EQ(buttonLabels(window).size(), 5u) << lang;
    // The rest of the round needs no app: the note, the menus and the questions are opened
    // directly.
    app_.reset();

    GtkNote note(sim_.loop, kServer);
    note.show(texts.noTray());
    ASSERT_TRUE(until([&] { return note.window() && gtk_widget_get_mapped(note.window()); }));
    test_support::spinUntil([] { return false; }, 0.3);
    const auto noTray = shoot(note.window(), "no-tray-note-" + lang);
    ASSERT_TRUE(noTray && noTray->content) << lang;
    note.dismiss();

    const auto cases = app::test::menuCases();
    for (const auto& [name, state] :
         {std::pair{"idle", cases[0].state}, std::pair{"sharing", cases[1].state}}) {
      auto shown = state;
      // The case's status line is replaced by one in this round's language. name is a plain C
      // string, so one side is made a std::string to compare the text and not the pointers.
      shown.status = name == std::string("idle") ? texts.waiting() : texts.sharedWith("Quest 3");
      GtkWidget* anchor = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_window_move(GTK_WINDOW(anchor), 2600, 40);
      gtk_window_resize(GTK_WINDOW(anchor), 1, 1);
      gtk_widget_show(anchor);
      ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(anchor); }));
      GtkWidget* menu = gtk_menu_new();
      auto choice = std::make_shared<MenuChoice>([](int) {});
      fillMenu(GTK_MENU_SHELL(menu), app::trayView(shown, texts).menu, choice);
      const GdkRectangle at{0, 0, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &at,
                             GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
      ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(gtk_widget_get_toplevel(menu)); }));
      test_support::spinUntil([] { return false; }, 0.4);
      const auto shot = shoot(menu, std::string("menu-") + name + "-" + lang);
      ASSERT_TRUE(shot && shot->content) << name << " " << lang;
      gtk_menu_popdown(GTK_MENU(menu));
      gtk_widget_destroy(menu);
      gtk_widget_destroy(anchor);
    }

    const struct {
      std::string name;
      bool pairing;
    } questions[] = {{"pairing-" + lang, true}, {"forget-" + lang, false}};
    for (const auto& q : questions) {
      if (q.pairing) {
        // The name is the one the pairing test expects for its first headset: the picture shows
        // whether it can be mistaken for the real code line below it.
        dialogs_.askPairing({texts.pairingQuestion(), "Quest ACode: 999 999",
                             texts.pairingCode(app::codeText(123456)), texts.no(), texts.yes()},
                            [](bool) {});
      } else {
        dialogs_.ask({texts.forgetQuestion("Quest 3"), texts.forgetDetails(), texts.cancel(),
                      texts.forget()},
                     [](bool) {});
      }
      ASSERT_TRUE(until([&] { return dialogs_.openQuestions().size() == 1; }));
      GtkWidget* dialog = dialogs_.openQuestions()[0];
      ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(dialog); }));
      test_support::spinUntil([] { return false; }, 0.3);
      const auto shot = shoot(dialog, q.name);
      ASSERT_TRUE(shot && shot->content) << q.name;
      // Answered through GTK without the mouse. The question has to be closed before the next one
      // opens, because each round expects exactly one open question.
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
      ASSERT_TRUE(until([&] { return dialogs_.openQuestions().empty(); }));
    }
  }
}

// The statistics window while the application streams a moving picture to the headset
// simulator through its real capture pipeline (simulated capture and encoder).
TEST_F(ShellWindows, StatisticsFollowAStreamToTheHeadset) {
  const Keypair keys = Keypair::generate();
  // Written before the launch, so that the app already knows this headset and asks no pairing
  // question. Tabs separate the fields.
  std::ofstream(dir_.path() / "paired.txt") << to_hex(keys.public_key) << "\tQuest A\t2026-12-14\n";
  sim_.displays.set({{5, {0, 0, 1280, 720}, 1280, 720, 60}}, 5);
  sim_.capture.content = {true, "", {5}};
  sim_.encoders.setPayload(6000);
  for (const bool french : {false, true}) {
    const std::string lang = french ? "fr" : "en";
    sim_.session.languages = {french ? "fr_FR" : "en_GB"};
    app::AppOptions options;
    options.logToFiles = false;
    // launch() cannot be used here, since it gives the app recording streams and this test needs
    // the real pipeline. The retry over ports is the same; after five failures app_ is null, which
    // the assertion below catches.
    for (int tries = 0; tries < 5; ++tries) {
      options.port = port_ = peer::free_udp_port();
      app_ = std::make_unique<app::App>(platform_, options, app::makeScreenStreams(platform_));
      if (app_->launch()) break;
      app_.reset();
    }
    ASSERT_TRUE(app_);
    // The headset needs the host's public key to open a session, and it is read from the app's
    // folder once the app has started.
    std::ifstream keyFile(dir_.path() / "host.key");
    std::stringstream keyText;
    keyText << keyFile.rdbuf();
    const auto hostKeys = parse_key_file(keyText.str());
    ASSERT_TRUE(hostKeys);

    // Taken before the headset connects, so that the capture it starts can be told from the
    // previous one.
    const auto before = sim_.capture.latest();
    // Set by this thread and read by the session's thread, hence atomic.
    std::atomic<bool> leave{false};
    headset_sim::ConnectOptions o;
    o.hello = "kbps=12000;fps=60;screen=0;codec=h264;adapt=1";
    // An upper limit: if an assertion leaves before leave is set, the future's destructor waits
    // for the session, and this makes sure that it ends.
    o.duration = 30 * kSeconds;
    o.stop = [&] { return leave.load(); };
    peer::Headset headset(keys, *Address::parse("127.0.0.1", port_));
    auto session = std::async(std::launch::async, [&] {
      return headset_sim::run_session(headset, hostKeys->public_key, o);
    });
    // This session's capture, not the one the English round left.
    ASSERT_TRUE(
        until([&] { return sim_.capture.latest() != nullptr && sim_.capture.latest() != before; }));
    // The menu entry is chosen by its label, so the label has to be in the round's language.
    ASSERT_TRUE(sim_.status.choose(french ? "Statistiques…" : "Statistics…"));
    const auto run = sim_.capture.latest();
    // 4 s of a picture that changes at 60 frames a second; the window looks twice a second.
    for (int i = 0; i < 240; ++i) {
      // Runs from 40 (i = 0) up to 217 (i = 59) and starts again at 40 (i = 60), so no two
      // pictures in a row are alike and the value fits a byte.
      const uint8_t shade = static_cast<uint8_t>(40 + (i * 3) % 180);
      run->deliver(
          platform::sim::SimPicture::filled(1280, 720, shade, 128, 128).frame(link_now_us()));
      test_support::spinUntil([] { return false; }, 1.0 / 60);
      sim_.loop.drain();
      // The simulated loop has a clock of its own. It is moved on by the same 1/60 s that has just
      // passed for real, so 240 rounds make 4 s on both and the window's timer fires.
      sim_.loop.advance(1.0 / 60);
    }
    GtkWidget* window = statistics_.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(until([&] { return gtk_widget_get_mapped(window); }));
    test_support::spinUntil([] { return false; }, 0.3);
    const auto shot = shoot(window, "statistics-" + lang);
    ASSERT_TRUE(shot && shot->content) << lang;
    EXPECT_GT(shot->height, 300);
    // The session is ended and its result checked while the app still runs; the app is closed
    // after that, and the next round starts it in the other language.
    leave = true;
    ASSERT_EQ(session.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto summary = session.get();
    ASSERT_TRUE(summary) << summary.error().what;
    app_.reset();
  }
}

}  // namespace
}  // namespace raze::platform::desktop
