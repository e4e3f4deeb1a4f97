// data/FileExtension.h
// The file extensions of the program, each with the file it names.
#pragma once

inline constexpr char DataExt_FileExtension[] = ".dat";       // header, raw samples, bundle
inline constexpr char PulsedExt_FileExtension[] = ".pul";     // data tree
inline constexpr char StimExt_FileExtension[] = ".pgf";       // stimulus tree
inline constexpr char AmplExt_FileExtension[] = ".amp";       // amplifier-state tree
inline constexpr char SolExt_FileExtension[] = ".sol";        // solution tree
inline constexpr char OnlineExt_FileExtension[] = ".onl";     // analysis tree
inline constexpr char MarkerExt_FileExtension[] = ".mrk";     // marker tree
inline constexpr char MethodExt_FileExtension[] = ".mth";     // method list
inline constexpr char NotebookExt_FileExtension[] = ".txt";   // notebook text
inline constexpr char AnalysisExt_FileExtension[] = ".ana";   // analysis file (analysis program)
inline constexpr char OwnFilesExt_FileExtension[] = ".own";   // the set's record of the files
                                                               // under its names
inline constexpr char TempExt_FileExtension[] = ".tmp";       // temporary data file
inline constexpr char RebuildExt_FileExtension[] = ".da0";    // copy written by a rebuild
inline constexpr char OldExt_FileExtension[] = ".old";        // previous data file during a rebuild
inline constexpr char BackupExt_FileExtension[] = ".bak";     // kept before an older file is converted
inline constexpr char ProtocolExt_FileExtension[] = ".pro";   // protocol file
inline constexpr char SetupExt_FileExtension[] = ".set";      // configuration file
inline constexpr char KeyExt_FileExtension[] = ".key";        // keys file
inline constexpr char HelpExt_FileExtension[] = ".hlp";       // help file
inline constexpr char AsciiExt_FileExtension[] = ".asc";      // ASCII export
inline constexpr char IgorTextExt_FileExtension[] = ".itx";   // Igor text export
inline constexpr char IgorBinaryExt_FileExtension[] = ".ibw"; // Igor binary wave export
inline constexpr char MatlabExt_FileExtension[] = ".mat";     // MATLAB MAT-file export
inline constexpr char BinaryExt_FileExtension[] = ".bin";     // binary trace export and import
