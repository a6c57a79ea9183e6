/*
 * Builds one modal about box and keeps it for the life of the program; show() makes it on the
 * first call and runs it. Its text comes from a page in the program's resources, and its web
 * button opens the address that projectPageUrl() takes from the preferences or, failing that, the
 * built-in default.
 */
#include "app/VTAboutBox.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/Paths.h"

namespace vt {

namespace {
const char* kDefaultProjectPage = "https://vantelo.example.org";
}  // namespace

QUrl projectPageUrl() {
  const QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
  const QUrl url(settings.value("about/url", kDefaultProjectPage).toString());
  // Only a web address is handed to the browser; anything else in the
  // preferences file falls back to ours.
  if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http")) return url;
  return QUrl(kDefaultProjectPage);
}

VTAboutBox& VTAboutBox::show() {
  // Held by pointer and not deleted here, so no widget is destroyed after the application object
  // at exit.
  static VTAboutBox* shared = new VTAboutBox;
  shared->run();
  return *shared;
}

VTAboutBox::VTAboutBox() : QDialog(nullptr) {
  setWindowTitle("About Vantelo");
  auto* title = new QLabel("<h1>Vantelo</h1>", this);
  version = new QLabel(QString("Version %1").arg(VT_VERSION), this);
  info = new QTextBrowser(this);
  QFile about(":/about.html");
  // If the page cannot be opened the text area just stays empty.
  if (about.open(QIODevice::ReadOnly)) info->setHtml(QString::fromUtf8(about.readAll()));
  // A click on a link inside the text does not navigate; the button is the way to the browser.
  info->setOpenLinks(false);
  info->setMinimumSize(420, 220);
  XT = new QLabel("An image editor for the Linux desktop, built with Qt.", this);
  XT->setWordWrap(true);

  auto* web = new QPushButton("Visit the Vantelo Website", this);
  auto* close = new QPushButton("Close", this);
  close->setDefault(true);
  connect(web, &QPushButton::clicked, this, &VTAboutBox::showURL);
  connect(close, &QPushButton::clicked, this, &VTAboutBox::close_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(web);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(version);
  layout->addWidget(info);
  layout->addWidget(XT);
  layout->addLayout(buttons);
}

void VTAboutBox::run() { exec(); }

void VTAboutBox::close_() { done(QDialog::Accepted); }

// The address is read anew on each click, so a changed preference counts at once.
void VTAboutBox::showURL() { QDesktopServices::openUrl(projectPageUrl()); }

}  // namespace vt
