// Every fixed text the desktop program shows, exactly as users have always seen it: several
// keep a trailing blank or a blank before the question mark, and tests compare them byte for byte.
#pragma once

#include <QLatin1String>

namespace uitext {

using T = QLatin1String;

inline constexpr T AppName{"Tarvel For Draw"};
inline constexpr T Caption{"Tarvel For Draw Ver 8.12.01"};
inline constexpr T Version{"8.12.01"}; // as the command line's report gives it

// Settings store (one organisation and application per user).
inline constexpr T SettingsOrganisation{"Tarvel For Draw1"};
inline constexpr T SettingsApplication{"Tarvel For Draw"};
inline constexpr T SettingApplicationLook{"ApplicationLook"};

// Messages.
inline constexpr T AnotherInstance{"Another Instance of Tarvel For Draw is running "};
inline constexpr T HelpMissing{"Tarvel For Draw.chm file not exist, please reinstall software "};
inline constexpr T StopFirst{"Please stop current process"};
inline constexpr T ConfirmClose{"Do you want to close the software ?"};
inline constexpr T SelectFilesFirst{"Please select files using Select files button"};

// Files beside the program.
inline constexpr T HelpFileName{"Tarvel For Draw.chm"};
inline constexpr T HelpHtmlFileName{"Tarvel For Draw.html"};
inline constexpr T ProductPageFileName{"Tarvel For Draw Home.html"};

// Menus.
inline constexpr T MenuFile{"&File"};
inline constexpr T MenuView{"&View"};
inline constexpr T MenuHelp{"&Help"};
inline constexpr T MenuToolbars{"&Toolbars and Docking Windows"};
inline constexpr T MenuLook{"&Application Look"};
inline constexpr T MenuOffice2007{"Office 200&7"};

// Menu items and their status-bar prompts and tooltips. The File labels name the keys the
// commands are bound to.
inline constexpr T LabelSelectFiles{"&Select Files\tCtrl+O"};
inline constexpr T LabelRemoveFiles{"Rem&ove Files\tCtrl+D"};
inline constexpr T LabelRepair{"&Repair\tCtrl+R"};
inline constexpr T LabelExit{"E&xit"};
inline constexpr T LabelStatusBar{"&Status Bar"};
inline constexpr T LabelSoftwareHelp{"Software Help"};
inline constexpr T LabelHomepage{"Visit Software Homepage"};
inline constexpr T LabelAbout{"&About Tarvel For Draw..."};
inline constexpr T LabelWindows2000{"Windows &2000"};
inline constexpr T LabelOfficeXp{"Office &XP"};
inline constexpr T LabelWindowsXp{"&Windows XP"};
inline constexpr T LabelOffice2003{"Office 200&3"};
inline constexpr T LabelVs2005{"Visual Studio.NET 200&5"};
inline constexpr T LabelBlue{"&Blue Style"};
inline constexpr T LabelBlack{"B&lack Style"};
inline constexpr T LabelSilver{"&Silver Style"};
inline constexpr T LabelAqua{"&Aqua Style"};

inline constexpr T PromptSelectFiles{"Select file(s) to repair"};
inline constexpr T TipSelectFiles{"Select file(s)"};
inline constexpr T PromptRemoveFiles{" Remove selected file(s) from the list"};
inline constexpr T TipRemoveFiles{"Remove File(s)"};
inline constexpr T PromptRepair{"Repair selected file(s)"};
inline constexpr T TipRepair{"Repair files"};
inline constexpr T PromptAbout{
    " View Program information: version, support details, and copyright"};
inline constexpr T TipAbout{"About"};
inline constexpr T PromptExit{"Quit the application; prompts to save documents"};
inline constexpr T TipExit{"Exit"};
inline constexpr T PromptSoftwareHelp{"Display Software help"};
inline constexpr T PromptStatusBar{"Show or hide the status bar"};
inline constexpr T TipStatusBar{"Toggle Status Bar"};

// Bars.
inline constexpr T Ready{"Ready"};
inline constexpr T ToolbarStandard{"Standard"};
inline constexpr T Customize{"Customize..."};
inline constexpr T IndicatorCaps{"CAP"};
inline constexpr T IndicatorNum{"NUM"};
inline constexpr T IndicatorScroll{"SCRL"};

// About box.
inline constexpr T AboutCaption{"About Tarvel For Draw"};
inline constexpr T AboutFirstLine{"Tarvel For Draw ver 8.12.01 "};
inline constexpr T AboutMoreLines{"Repairs damaged drawings (.odg)\n"
                                  "Made by the Tarvel For Draw developers\n"
                                  "\n"
                                  "Click here for the product page:\n"
                                  "how to use it and where to report problems"};
inline constexpr T Ok{"OK"};

// Completion dialog.
inline constexpr T CompletedCaption{"Tarvel For Draw"};
inline constexpr T Completed{"The repairing process was completed successfully "};
inline constexpr T Placeholder{"Static"};
inline constexpr T Ellipsis{"..."};

// The wizard view. The run text and the completion text come with the batch (batch_texts.h).
inline constexpr T FileNameColumn{"File Name"};
inline constexpr T ButtonNext{"Next"};
inline constexpr T ButtonBack{"Back"};
inline constexpr T ButtonStop{"Stop"};
inline constexpr T ButtonExit{"Exit"};
inline constexpr T ButtonSelectFiles{"Select Files"};
inline constexpr T ButtonRemoveFiles{"Remove Files"};
// The instruction text of the selection page starts with a line break; the runs made bold are
// " Select Files" and " Next", each with the blank before it, as [first, last] positions.
inline constexpr T Instruction{"\nClick Select Files to select and list .odg file(s) for "
                               "repairing.\nClick Next to repair the listed file(s)."};
inline constexpr int SelectFilesBoldFirst = 6, SelectFilesBoldLast = 18;
inline constexpr int NextBoldFirst = 72, NextBoldLast = 76;
// Files done of the run, on the progress bar.
inline constexpr T ProgressFormat{"%v of %m file(s) done"};

// The file list.
inline constexpr T SelectFilesTitle{"Select file(s) to repair"};
inline constexpr T DrawFileFilter{"Draw File(*.odg)"};
inline constexpr T DrawFileMark{".ODG"}; // paths without it (upper-cased) are dropped
inline constexpr T AlreadyListed{" already exist in the list"};
inline constexpr T NetworkWarning{"You are selecting the file from network. \r\nIt's advisable "
                                  "to copy the file to local computer for better saving results "};
inline constexpr T NothingToRemove{"Please select the file that you\twant to remove from the list"};

// Destination folder and run control.
inline constexpr T SelectFolderTitle{"Select location to save repaired file(s)"};
inline constexpr T UnsuitableFolder{"Please appropriate path for saving repaired file(s)"};
inline constexpr T ConfirmStop{"Are you sure you want to stop the saving process ?"};
// Instead of the completion dialog when not every listed file was saved: %1 of %2 failed.
inline constexpr T NotAllRepaired{"%1 of %2 file(s) could not be repaired. The repair log shows "
                                  "what became of each file."};

// What became of each file of a run: the grade, the one-line summary of a file not saved, the
// details view and the end-of-run summary.
inline constexpr T ResultsColumnResult{"Result"};
inline constexpr T ResultsColumnSummary{"What came back"};
inline constexpr T GradeWhole{"Saved whole"};
inline constexpr T GradeLosses{"Saved with losses"};
inline constexpr T GradeNotSaved{"Not saved"};
inline constexpr T NotSavedMissing{"the file was no longer there"};
inline constexpr T NotSavedOpen{"the file could not be opened"};
inline constexpr T NotSavedNothing{"nothing in it could be recovered"};
inline constexpr T NotSavedPack{"the repaired copy could not be made"};
inline constexpr T NotSavedSave{"the repaired copy could not be saved in the folder"};
inline constexpr T NotSavedStopped{"stopped before it was saved"};
inline constexpr T NotSavedNotRun{"not repaired"};
// %1 saved whole, %2 saved with losses, %3 not saved.
inline constexpr T RunSummary{"%1 saved whole, %2 saved with losses, %3 not saved"};

inline constexpr T ButtonDetails{"Details..."};
inline constexpr T ButtonOpenDrawing{"Open Drawing"};
inline constexpr T ButtonShowInFolder{"Show in Folder"};
inline constexpr T ButtonClose{"Close"};
inline constexpr T DetailsCaption{"Repair details"};
inline constexpr T DetailsSavedAs{"Saved as %1"};
inline constexpr T DetailsColumnPart{"Part"};
inline constexpr T DetailsColumnHow{"How it came back"};
inline constexpr T DetailsColumnSize{"Bytes"};
inline constexpr T DetailsNoParts{"No part of the drawing was found."};
inline constexpr T HowIntact{"whole (checksum correct)"};
inline constexpr T HowComplete{"whole (no checksum to prove it)"};
inline constexpr T HowDamaged{"all bytes, but some are wrong"};
inline constexpr T HowPartial{"in part, up to the damage"};
inline constexpr T HowEmpty{"nothing usable"};
inline constexpr T HowCut{", cut by the limit on %1"};
inline constexpr T HowAfterTransferUndone{", once the text-mode transfer was undone"};
inline constexpr T HowAfterPutInOrder{", once its pieces were put back in order"};
inline constexpr T HowMended{", mended: cut back to what reads"};
inline constexpr T HowDropped{"dropped: nothing in it was usable"};
inline constexpr T HowLeftOut{", left out of the repaired copy"};
inline constexpr T HowLost{"lost: listed, but not found"};
inline constexpr T NoteMimetype{"The type of the drawing was restored."};
inline constexpr T NoteManifest{"The list of parts (manifest) was rebuilt."};
inline constexpr T NoteStylesRebuilt{"The styles were lost; plain ones stand in for them."};
inline constexpr T NoteStylesCompleted{"The styles were cut short and completed."};
inline constexpr T NoteContentRebuilt{"The pages were lost; new ones show the pictures found."};
inline constexpr T NotePicturesPlaced{
    "%1 picture(s) whose frames were lost got pages of their own."};
inline constexpr T NoteReferences{"%1 link(s) to lost files were removed."};
inline constexpr T NoteRenamed{"%1 is saved as %2 (%3)."};
inline constexpr T NoteLeftOut{"%1 was left out (%2)."};
inline constexpr T NoteCapped{"%1 was too big to mend in full and was only checked."};

// Keeping a run: the report and the log.
inline constexpr T LabelSaveReport{"Save Re&port..."};
inline constexpr T LabelSaveLog{"Save &Log..."};
inline constexpr T PromptSaveReport{"Save what became of each file of the last run (JSON)"};
inline constexpr T PromptSaveLog{"Save the repair log as text"};
inline constexpr T SaveReportTitle{"Save report"};
inline constexpr T SaveLogTitle{"Save repair log"};
inline constexpr T ReportFilter{"Report (*.json)"};
inline constexpr T LogFilter{"Text (*.txt)"};
inline constexpr T ReportFileName{"repair-report.json"};
inline constexpr T LogFileName{"repair-log.txt"};
inline constexpr T CannotSave{"%1 could not be saved."};

// Per-user settings: the folders the dialogs used last.
inline constexpr T SettingFolders{"Folders"};
inline constexpr T SettingFilesFolder{"Files"};
inline constexpr T SettingDestFolder{"Destination"};
inline constexpr T SettingReportFolder{"Reports"};

} // namespace uitext
