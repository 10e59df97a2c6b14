// The manual pages and the worked example. Each line goes out through its
// own printf with the line itself as the format (a percent sign doubled);
// the process then ends, the exit writing out standard output. The usage
// text and the version line are the tool's own answers to --help and
// --version.
#include "manual.h"

#include <cstdio>
#include <cstdlib>

#include "main.h"

// Ends the process once a text is printed. A text that was asked for ends
// with 0 only when standard output took all of it (`fragmoor --help
// >/dev/full` must not report success): the check at the process's end
// turns the status into 1 and says why.
[[noreturn]] static void end_text(int status) { std::exit(status); }

// Lines that stand in every manual page.
static void print_title() {
  // Only the five manual pages call print_title; the example, the usage text and the version line
  // don't. The empty line comes first so the title stands apart from anything already on the
  // terminal.
  std::printf("\n");
  std::printf("Fragmoor                 USER COMMANDS                   Fragmoor\n");
}

// Only the general, split, join and repair pages print this; the check page has no disclaimer.
static void print_disclaimer() {
  std::printf("DISCLAIMER\n");
  std::printf("     I take NO responsibilities for this program.\n");
  std::printf("     Any use is on your own risk.\n");
}

// fragmoor_main calls this when there are no words (argc <= 1) and when the first word names no
// command. It relies on the call never returning, because for argc <= 1 the next thing
// fragmoor_main does is read argv[1].
void show_general_page() {
  print_title();
  std::printf("\n");
  std::printf("\n");
  std::printf("NAME\n");
  // version_string starts six characters into version_text, just past "$VER: ", so this shows
  // "Fragmoor 1.01 (...)". It goes in as a %s argument, so a percent sign in it would be printed
  // as it is.
  std::printf("     %s - Split, Join & Repair.\n", version_string);
  std::printf("     Splits large files into smaller parts for transportation \n");
  std::printf("     on disk. Possibility for error recovery.\n");
  std::printf("\n");
  std::printf("SYNOPSIS\n");
  std::printf("     Fragmoor split  <InputFile> [-n] [-s Disksize] [-o Outputname]\n");
  std::printf("\n");
  std::printf("     Fragmoor join <basename> as <joined_file>\n");
  std::printf("\n");
  std::printf("     Fragmoor repair file_1 file_2 ... file_n as damaged_file\n");
  std::printf("\n");
  std::printf("     Fragmoor example\n");
  std::printf("\n");
  print_disclaimer();
  std::printf("\n");
  std::printf("DESCRIPTION\n");
  std::printf("     Splits a program op in smaller sizes, recovers a lost file, \n");
  std::printf("     or join files.\n");
  std::printf("\n");
  std::printf("     Type \"Fragmoor split\", \"Fragmoor join\" or \"Fragmoor repair\"\n");
  std::printf("     for detailed description and \"Fragmoor example\" for an example.\n");
  std::printf("\n");
  std::printf("AVAILABILITY\n");
  std::printf("     Fragmoor may be used and passed on free of charge, as long as\n");
  std::printf("     it is passed on whole, together with this manual page.\n");
  std::printf("     The Fragmoor maintainers can be reached by electronic mail,\n");
  std::printf("     on the network, on the web and by post at the addresses below.\n");
  std::printf("     Copyright (c) the Fragmoor maintainers.\n");
  std::printf("     If you improve Fragmoor, please send your changes to the\n");
  std::printf("     Fragmoor maintainers, so that every user can have them.\n");
  std::printf("          E-mail:  fragmoor@example.org\n");
  std::printf("          Network: ftp://ftp.example.org/pub/fragmoor/\n");
  std::printf("          The latest version is found on the Fragmoor web page:\n");
  std::printf("          https://fragmoor.example.org/\n");
  std::printf("          The Fragmoor maintainers\n");
  std::printf("          1 Nowhere Street\n");
  std::printf("          00000 Exampletown, Fictionland\n");
  std::printf("\n");
  std::printf("OPTIONS\n");
  // fragmoor_main picks the command with strcmp, so the command words only match in the lower case
  // shown here, although these pages write the program's name as "Fragmoor".
  std::printf("     split <file> [-n] [-s <size>] [-o <name>]\n");
  std::printf("          Split a file.\n");
  std::printf("\n");
  std::printf("     join <basename> as <file>\n");
  std::printf("          Join <basename>.nnn and save as <file>\n");
  std::printf("\n");
  std::printf("     repair <files> as <file>\n");
  std::printf("          Cast spell to summon a lost file.\n");
  std::printf("\n");
  std::printf("     example\n");
  std::printf("          Gives a detailed example of fragmoor usage.\n");
  std::printf("\n");
  std::printf("SEE ALSO\n");
  std::printf("     split(1), cat(1)\n");
  std::printf("\n");
  std::printf("BUGS\n");
  std::printf("     Some functionality discovered.  :-)\n");
  std::printf("\n");
  std::printf("     Report problems to the Fragmoor maintainers: fragmoor@example.org\n");
  std::printf("\n");
  // Status 1: this page stands in for a command that was never run, so a script that gave no word,
  // or a wrong one, sees a failure.
  end_text(1);
}

// The status is 0 only when fragmoor_main finds "split --help" or "split -h" with nothing else
// after the command. Otherwise the default 1 applies.
void show_split_page(int status) {
  print_title();
  std::printf("\n");
  std::printf("\n");
  std::printf("\n");
  std::printf("NAME\n");
  std::printf("     Fragmoor - Split \n");
  std::printf("\n");
  std::printf("SYNOPSIS\n");
  std::printf("     Fragmoor split  <InputFile> [-n] [-s Filesize] [-o Outputname] \n");
  std::printf("\n");
  print_disclaimer();
  std::printf("\n");
  std::printf("DESCRIPTION\n");
  std::printf("     This program splits a large file up in smaller chunks, and\n");
  std::printf("     optionally produces a 'shadowfile', which in case of a lost\n");
  std::printf("     chunk, can rebuild the lost chunk when combined with the rest\n");
  std::printf("     of the chunks. \n");
  std::printf("\n");
  std::printf("OPTIONS\n");
  std::printf("     -n NoShadow.\n");
  std::printf("          Don't produce any shadowfile.\n");
  std::printf("     -s Filesize\n");
  std::printf("          The filesize in bytes. Default 730000 bytes.\n");
  std::printf("     -o Outputname\n");
  // The ".xxx" stands for the three-digit part number, written .000 to .nnn on the join page, so
  // the default base gives Part.000, Part.001 and so on.
  std::printf("          Name of the outputfiles. \".xxx\" will be appended.\n");
  std::printf("          Default is \"Part\".\n");
  std::printf("\n");
  // Like every page, this leaves the process through end_text and never returns to its caller.
  end_text(status);
}

void show_join_page(int status) {
  print_title();
  std::printf("\n");
  std::printf("\n");
  std::printf("NAME\n");
  std::printf("     Fragmoor - Join \n");
  std::printf("\n");
  std::printf("SYNOPSIS\n");
  std::printf("     Fragmoor join <basename> as <joined_file>\n");
  std::printf("\n");
  print_disclaimer();
  std::printf("\n");
  std::printf("DESCRIPTION\n");
  // The example names follow split's default base "Part", so a set made without -o is joined with
  // exactly this command.
  std::printf("     Join <basename>.000 - <basename>.nnn as one file. \n");
  std::printf("     ex. if you have f.ex Part.000, Part.001 and Part.002 use:\n");
  std::printf("     Fragmoor join Part as file.lha\n");
  std::printf("\n");
  std::printf("BUGS\n");
  std::printf("     Report problems to the Fragmoor maintainers: fragmoor@example.org\n");
  std::printf("\n");
  end_text(status);
}

void show_repair_page(int status) {
  print_title();
  std::printf("\n");
  std::printf("\n");
  std::printf("\n");
  std::printf("NAME\n");
  std::printf("     Fragmoor - Repair. \n");
  std::printf("\n");
  std::printf("SYNOPSIS\n");
  std::printf("     Fragmoor repair file_1 file_2 ... file_n as damaged_file\n");
  std::printf("\n");
  print_disclaimer();
  std::printf("\n");
  std::printf("DESCRIPTION\n");
  std::printf("     Rebuilds a lost file by combining the rest of the files with\n");
  std::printf("     the shadowfile and adding a bit of black magic.\n");
  std::printf("     The order of files is unimportant.\n");
  // Unlike the fixed "Fragmoor" elsewhere, this shows program_name, which is argv[0] as the
  // process got it and may be a full path. fragmoor_main sets it before any page can be reached,
  // and it falls back to "" when argv[0] is null.
  std::printf("     ex. %s repair Part.000 Part.002 Part.003 Part.SHA as Part.001\n", program_name);
  std::printf("     After rebuilding, you can join the files as normal.\n");
  std::printf("     Only one file can be recovered.\n");
  std::printf("\n");
  std::printf("     About the magic: Well, actually it's only the principle from \n");
  // A worked case: parts holding 0x0F, 0x33 and 0x55 at one offset give a shadow byte of
  // 0x0F^0x33^0x55 = 0x69. If the 0x33 part is lost, 0x0F^0x55^0x69 = 0x33 brings it back.
  std::printf("     parity bit. The shadowfile is made by XOR'ing all parts \n");
  std::printf("     together. A lost file is recovered by XOR'ing the rest of\n");
  std::printf("     the files and the shadowfile.\n");
  std::printf("\n");
  std::printf("BUGS\n");
  // A shorter part counts as zero bytes past its end, so the rebuilt part is as long as the shadow
  // file. With the example's sizes that is 320000 zero bytes more than the real 1120000.
  std::printf("     If you are repairing the last part, it will become the same size\n");
  std::printf("     as the other files. The extra space consists of zero's, and is\n");
  std::printf("     no problem to eg. lha.\n");
  std::printf("     I'm currently working on a fix for it. \n");
  std::printf("\n");
  std::printf("     Other problems: please write to fragmoor@example.org\n");
  std::printf("\n");
  end_text(status);
}

// The check page has no disclaimer and no BUGS section, and fragmoor_main never shows it in place
// of a failed command word. It is reached through "check --help" or "-h" with status 0, or by a
// caller taking the default 1.
void show_check_page(int status) {
  print_title();
  std::printf("\n");
  std::printf("\n");
  std::printf("NAME\n");
  std::printf("     Fragmoor - Check\n");
  std::printf("\n");
  std::printf("SYNOPSIS\n");
  std::printf("     Fragmoor check <basename>\n");
  std::printf("\n");
  std::printf("DESCRIPTION\n");
  std::printf("     Check that <basename>.000 - <basename>.nnn and <basename>.SHA\n");
  std::printf("     form a whole set: every part there, readable and of the right\n");
  std::printf("     size, and the parts in agreement with the shadow file.\n");
  std::printf("     Names what is wrong; for a set split with -c, also the command\n");
  std::printf("     that rebuilds a lost or damaged part. Changes no file.\n");
  std::printf("\n");
  end_text(status);
}

// No title line here: the example starts straight with its heading. "fragmoor example" calls it
// with the default status 1, and "example --help" or "-h" with 0.
void show_example(int status) {
  std::printf("An example of fragmoor usage\n");
  std::printf("============================\n");
  std::printf("\n");
  // The numbers fit together: 4000000 bytes in 1440000-byte parts is two full parts (2880000) and
  // a last part of 4000000 - 2880000 = 1120000. That makes three parts and a shadow file, the "4
  // files" of the output.
  std::printf("I have a file of 4000000 bytes that I want to take home on high-density disks.\n");
  std::printf("\n");
  std::printf("  # ls -l\n");
  // Each "total" is the file sizes in 1024-byte units, each rounded up, then added. Here 4000000
  // gives 3907. Later 1407 + 1407 + 1094 + 1407 + 3907 = 9222, the set after the loss is 3908, and
  // the repaired set without file.lha is 5315.
  std::printf("  total 3907\n");
  std::printf("  -rw-rw-rw-   1 wex      users     4000000 May 29 00:16 file.lha\n");
  std::printf("\n");
  std::printf("First I split the file into chunks that each fit on one disk:\n");
  std::printf("\n");
  std::printf("  # fragmoor split file.lha -s 1440000 -o chunk\n");
  std::printf("\n");
  std::printf("  Filesize: 1440000 bytes\n");
  std::printf("  Done! Writing Shadowfile.\n");
  std::printf("  Output: 4 files\n");
  std::printf("\n");
  // The free space matches the new files: 1440000 * 3 + 1120000 = 5440000 bytes, about 5.5MB.
  std::printf("Provided the computer has 1440000 bytes of contiguous free memory and 5.5MB\n");
  std::printf("of free space on the hard disk, there are now 4 extra files:\n");
  std::printf("\n");
  std::printf("# ls -l\n");
  std::printf("total 9222\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:20 chunk.000\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:21 chunk.001\n");
  std::printf("-rw-rw-rw-   1 wex      users     1120000 May 29 00:21 chunk.002\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:21 chunk.SHA\n");
  std::printf("-rw-rw-rw-   1 wex      users     4000000 May 29 00:16 file.lha\n");
  std::printf("\n");
  std::printf("chunk.000, chunk.001 and chunk.002 hold the data of file.lha, one disk's\n");
  std::printf("worth each, and chunk.SHA is the shadow file: it holds the data that lets\n");
  std::printf("a lost chunk be recovered.\n");
  std::printf("\n");
  std::printf("I copy the four files onto four disks and carry them home. On the way the\n");
  std::printf("disk holding chunk.001 slips out of my bag and gets run over by a bus.\n");
  std::printf("At home I copy the files from the three disks that are left to the hard\n");
  std::printf("disk, and this is what I have:\n");
  std::printf("\n");
  std::printf("# ls -l\n");
  std::printf("total 3908\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:20 chunk.000\n");
  std::printf("-rw-rw-rw-   1 wex      users     1120000 May 29 00:21 chunk.002\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:21 chunk.SHA\n");
  std::printf("\n");
  std::printf("That is enough to recreate chunk.001:\n");
  std::printf("\n");
  std::printf("# fragmoor repair chunk.000 chunk.002 chunk.SHA as chunk.001\n");
  std::printf("# ls -l\n");
  std::printf("total 5315\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:20 chunk.000\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:22 chunk.001\n");
  std::printf("-rw-rw-rw-   1 wex      users     1120000 May 29 00:21 chunk.002\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:21 chunk.SHA\n");
  std::printf("\n");
  std::printf("Now chunk.000, chunk.001 and chunk.002 can be joined to recreate\n");
  std::printf("file.lha:\n");
  std::printf("\n");
  std::printf("# fragmoor join chunk as file.lha\n");
  std::printf("\n");
  std::printf("# ls -l\n");
  std::printf("total 9222\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:20 chunk.000\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:22 chunk.001\n");
  std::printf("-rw-rw-rw-   1 wex      users     1120000 May 29 00:21 chunk.002\n");
  std::printf("-rw-rw-rw-   1 wex      users     1440000 May 29 00:21 chunk.SHA\n");
  std::printf("-rw-rw-rw-   1 wex      users     4000000 May 29 00:23 file.lha\n");
  std::printf("\n");
  std::printf("A few considerations about the program:\n");
  std::printf("\n");
  std::printf("- If no disk errors occur, the shadow file (chunk.SHA) is of no use: it\n");
  std::printf("  only costs the time it takes to make and the space it takes up while\n");
  std::printf("  it is carried along.\n");
  std::printf("- If more than one file is lost, none of the lost files can be\n");
  std::printf("  recreated.\n");
  // This follows the page's own sizes: a rebuilt chunk.002 of 1440000 bytes makes the joined file
  // 3 * 1440000 = 4320000 bytes, which is 320000 more than the 4000000 it was cut from.
  std::printf("- Recreating a lost file always gives a file as large as the shadow\n");
  std::printf("  file. In this example a recreated chunk.002 would be 1440000 bytes\n");
  std::printf("  long, and file.lha joined from it would become 4320000 bytes. The\n");
  std::printf("  excess consists of zero bytes, which do no harm to, for example,\n");
  std::printf("  files packed with lha.\n");
  std::printf("\n");
  // end_text receives the caller's status unchanged; nothing here picks it.
  end_text(status);
}

// At most 25 lines of at most 80 columns, so it fits a terminal unscrolled.
static const char usage_text[] =
    "fragmoor carries a big file on several small disks or mail attachments.\n"
    "\n"
    "  fragmoor split <file> [-n] [-c] [-s size] [-o base]   cut a file into parts\n"
    "  fragmoor join <base> as <file>       put the parts back together\n"
    "  fragmoor repair <files> as <file>    rebuild a lost part from the others\n"
    "  fragmoor check <base>                tell whether a set is whole\n"
    "  fragmoor example                     show a worked example\n"
    "\n"
    "split writes <base>.000, <base>.001, ... of size bytes each (-s 1440000, 700K,\n"
    "7MB; default 730000, at least 10000) and the shadow file <base>.SHA, from which\n"
    "any one lost part can be rebuilt (-n: none). -o sets the base (default Part).\n"
    "A <file> of - is the standard input (split - < x) or output (join b as - | y).\n"
    "\n"
    "-c also writes the checksum file <base>.SUM. With it, join checks every part\n"
    "against its checksum, repair every part it rebuilds, and check names a lost\n"
    "or damaged part and prints the command that rebuilds it. Split with -c, and\n"
    "check a set before you join it.\n"
    "\n"
    "  fragmoor <command> --help   that command's page\n"
    "  fragmoor --help, -h         this text\n"
    "  fragmoor --version          the version\n"
    "\n"
    "More: man fragmoor, and fragmoor example for a worked example.\n";

// fputs sends usage_text out character for character, so unlike the pages it needs no doubled
// percent signs. fragmoor_main reaches it only when --help or -h is the only word.
void show_usage() {
  std::fputs(usage_text, stdout);
  end_text(0);
}

// The line is a fixed literal, not taken from version_string, so changing version_text leaves
// --version printing this same text.
void show_version() {
  std::fputs("fragmoor 1.01\n", stdout);
  end_text(0);
}
