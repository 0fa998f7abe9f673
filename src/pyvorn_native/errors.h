// The module's exception classes.
//
// Every class is created once per process, on its first lookup, by the
// interpreter's exception-class factory under the dotted name "_native.<Name>"
// (so it reports the module "_native" and its bare name as qualified name),
// after its base. Native code raises one with a single message argument:
//
//   return py::err(errors::MarkupError::new_err("closing tag ... "));
//
// `X::type` is a py::TypeGetter: the borrowed class, or null with a Python
// error set when it could not be made.
#pragma once

#include <string>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::errors {

enum class Exc {
  // console family
  ConsoleError, StyleError, StyleSyntaxError, MissingStyle, StyleStackError, NotRenderableError,
  MarkupError, LiveError, NoAltScreen, CaptureError, ThemeStackError,
  // extension family
  ExtError, DiagnosticSpanError, TransformError, PipelineError, DataError, SelectError,
  PatchParseError, TestParseError, ConstraintError, LiveCoordinatorError, RedactPatternError,
  EncodingError, TransferCancelled,
  // the other registration steps
  ColorParseError, NoEmoji, PluginError, HighlightError, UnknownThemeError, HighlighterChoiceError,
  LayoutError, NoSplitter, InteractError, Cancelled, NotInteractive, ArtError, ImageArtError,
  ImageDecodeError, FigletFontError, ImageDiffError, MermaidError, MermaidParseError,
  MermaidLayoutError, MmdcError, DiagramError, DotError, DiagramLayoutError, MicroError,
  Count_
};

// The class of `e`, created on first use.
PyObject* lookup(Exc e);

template <Exc E>
struct ExceptionType {
  static PyObject* type() { return lookup(E); }
  // An error of this class carrying `message`; the class is looked up only
  // when the error is raised.
  static py::Error new_err(std::string message) { return py::Error(&type, std::move(message)); }
};

using ConsoleError = ExceptionType<Exc::ConsoleError>;
using StyleError = ExceptionType<Exc::StyleError>;
using StyleSyntaxError = ExceptionType<Exc::StyleSyntaxError>;
using MissingStyle = ExceptionType<Exc::MissingStyle>;
using StyleStackError = ExceptionType<Exc::StyleStackError>;
using NotRenderableError = ExceptionType<Exc::NotRenderableError>;
using MarkupError = ExceptionType<Exc::MarkupError>;
using LiveError = ExceptionType<Exc::LiveError>;
using NoAltScreen = ExceptionType<Exc::NoAltScreen>;
using CaptureError = ExceptionType<Exc::CaptureError>;
using ThemeStackError = ExceptionType<Exc::ThemeStackError>;
using ExtError = ExceptionType<Exc::ExtError>;
using DiagnosticSpanError = ExceptionType<Exc::DiagnosticSpanError>;
using TransformError = ExceptionType<Exc::TransformError>;
using PipelineError = ExceptionType<Exc::PipelineError>;
using DataError = ExceptionType<Exc::DataError>;
using SelectError = ExceptionType<Exc::SelectError>;
using PatchParseError = ExceptionType<Exc::PatchParseError>;
using TestParseError = ExceptionType<Exc::TestParseError>;
using ConstraintError = ExceptionType<Exc::ConstraintError>;
using LiveCoordinatorError = ExceptionType<Exc::LiveCoordinatorError>;
using RedactPatternError = ExceptionType<Exc::RedactPatternError>;
using EncodingError = ExceptionType<Exc::EncodingError>;
using TransferCancelled = ExceptionType<Exc::TransferCancelled>;
using ColorParseError = ExceptionType<Exc::ColorParseError>;
using NoEmoji = ExceptionType<Exc::NoEmoji>;
using PluginError = ExceptionType<Exc::PluginError>;
using HighlightError = ExceptionType<Exc::HighlightError>;
using UnknownThemeError = ExceptionType<Exc::UnknownThemeError>;
using HighlighterChoiceError = ExceptionType<Exc::HighlighterChoiceError>;
using LayoutError = ExceptionType<Exc::LayoutError>;
using NoSplitter = ExceptionType<Exc::NoSplitter>;
using InteractError = ExceptionType<Exc::InteractError>;
using Cancelled = ExceptionType<Exc::Cancelled>;
using NotInteractive = ExceptionType<Exc::NotInteractive>;
using ArtError = ExceptionType<Exc::ArtError>;
using ImageArtError = ExceptionType<Exc::ImageArtError>;
using ImageDecodeError = ExceptionType<Exc::ImageDecodeError>;
using FigletFontError = ExceptionType<Exc::FigletFontError>;
using ImageDiffError = ExceptionType<Exc::ImageDiffError>;
using MermaidError = ExceptionType<Exc::MermaidError>;
using MermaidParseError = ExceptionType<Exc::MermaidParseError>;
using MermaidLayoutError = ExceptionType<Exc::MermaidLayoutError>;
using MmdcError = ExceptionType<Exc::MmdcError>;
using DiagramError = ExceptionType<Exc::DiagramError>;
using DotError = ExceptionType<Exc::DotError>;
using DiagramLayoutError = ExceptionType<Exc::DiagramLayoutError>;
using MicroError = ExceptionType<Exc::MicroError>;

// The groups of classes that the registration steps add, each in its order.
enum class Family {
  Console,   // the errors step: the eleven console classes
  Ext,       // the first group of the extension step: the thirteen classes
  Color,     // the colour step: ColorParseError
  Emoji,     // the colour step's emoji group: NoEmoji
  Plugin,    // the plug-in step's errors group
  Layout,    // the renderables step's layout group: LayoutError, NoSplitter
  Interact,  // the interactive step
  Art,       // the art step
  Mermaid,   // the art step's Mermaid group
  Diagram,   // the diagram step
  Micro,     // the micro-asset step
};

// Lists the classes of `family` in the module's __all__ in order; each class
// is made on first use (a raise, or the module attribute through its
// __getattr__).
py::Result<py::Unit> add_family(PyObject* module, Family family);

// The errors registration step: the console family.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::errors
