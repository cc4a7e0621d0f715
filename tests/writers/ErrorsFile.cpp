/*
 * Builds the text of a numbered error list and supplies sample entries for it. SampleErrorEntries
 * picks a list by language, and ErrorsFileText writes entries in the order given, without sorting
 * or checking their numbers.
 */
#include "tests/writers/ErrorsFile.h"

namespace fixtures {

std::string ErrorsFileText(const std::vector<ErrorEntry>& entries, const std::string& comment) {
  std::string text;
  // The empty line comes with the comment, so a text without one starts straight at its first
  // entry.
  if (!comment.empty()) text += "// " + comment + "\r\n\r\n";
  for (const ErrorEntry& entry : entries)
    text += "#NEW " + std::to_string(entry.number) + " " + entry.text + "\r\n";
  return text;
}

std::vector<ErrorEntry> SampleErrorEntries(const std::string& language) {
  // Any language but "fra" gets the English list. Both lists skip number 4, so an entry's index
  // does not give its number.
  if (language == "fra")
    return {
        {1, "Impossible de preparer les surfaces d'affichage."},
        {2, "Impossible de demarrer le son."},
        {3, "Fichier d'images illisible."},
        {5, "DirectX 6.0 ou plus recent est necessaire."},
        {6, "Lecture de fichier impossible."},
        {7, "Ecriture de fichier impossible."},
        {8, "Fichier de donnees absent ou incorrect."},
        {9, "Donnees incorrectes."},
        {10, "Erreur d'affichage."},
        {11, "Nom absent de la table des noms."},
        {12, "Memoire insuffisante."},
    };
  return {
      {1, "Cannot prepare the display surfaces."},
      {2, "Cannot start the sound."},
      {3, "Unreadable picture file."},
      {5, "DirectX 6.0 or later is required."},
      {6, "Cannot read a file."},
      {7, "Cannot write a file."},
      {8, "Data file missing or damaged."},
      {9, "Damaged data."},
      {10, "Display error."},
      {11, "Name missing from the name table."},
      {12, "Not enough memory."},
  };
}

}  // namespace fixtures
