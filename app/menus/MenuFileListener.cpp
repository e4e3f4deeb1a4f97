/*
 * Refreshes the main menus on the listed data file notes and ignores all other news; nothing
 * reaches Hear until RegisterMenuFileListener has handed it to the data file controller.
 */
#include "MenuFileListener.h"

#include "FileIO.h"
#include "MainMenus.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::Opened:
    case DataFileNews::OpenEnded:
    case DataFileNews::Updated:
    case DataFileNews::Closed:
    case DataFileNews::CloseEnded:
    case DataFileNews::MenusChanged:
      UpdateFileMenu_MainMenus();
      Update_MainMenus();
      break;
    default:
      break;
  }
}

}  // namespace

void RegisterMenuFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
