// The parser of statements: assignments (appending to a string in place), calls, compound
// statements, if, case, the loops with break and continue, exit, try and with.
#include <algorithm>

#include "script/ScriptCompiler.h"

namespace velk::script {

void TCompiler::StatementList(TTok end) {
  for (;;) {
    Statement();
    if (Accept(tSemi)) continue;
    if (Tok_.T == end || Tok_.T == kExcept || Tok_.T == kFinally || Tok_.T == kUntil) break;
    if (Tok_.T == kEnd || Tok_.T == tEOF) break;
    Fail(Format("\";\" expected but %s found", TokDesc()));
  }
}

void TCompiler::EndStatement(int mark, int outerMax) {
  if (ManagedTemps_ && StmtMax_ > mark) Emit(opClear, mark, StmtMax_);
  if (ManagedTemps_) FrameObjects_ = true;
  ManagedTemps_ = false;
  FreeTo(mark);
  StmtMax_ = std::max(StmtMax_, outerMax);
}

void TCompiler::Statement() {
  TNest nest(*this);
  int mark = Top_;
  int outerMax = StmtMax_;
  StmtMax_ = Top_;
  switch (Tok_.T) {
    case kBegin:
      Advance();
      StatementList(kEnd);
      Expect(kEnd);
      break;
    case kIf: IfStatement(); break;
    case kWhile: WhileStatement(); break;
    case kRepeat: RepeatStatement(); break;
    case kFor: ForStatement(); break;
    case kCase: CaseStatement(); break;
    case kTry: TryStatement(); break;
    case kWith: WithStatement(); break;
    case tIdent: SimpleStatement(); break;
    case tSemi:
    case kEnd:
    case kUntil:
    case kElse:
    case kExcept:
    case kFinally: break;  // empty statement
    default: Fail(Format("Statement expected but %s found", TokDesc()));
  }
  EndStatement(mark, outerMax);
}

void TCompiler::Condition(std::vector<int>& jumps, bool when) {
  int line = Tok_.Line, col = Tok_.Col;
  int mark = Top_;
  TEx e = Expression();
  if (e.Type->Kind != tyBool) FailAt(line, col, "Boolean expression expected");
  JumpIf(e, when, jumps);
  FreeTo(mark);
}

void TCompiler::IfStatement() {
  Advance();
  std::vector<int> f;
  Condition(f);
  Expect(kThen);
  Statement();
  if (Accept(kElse)) {
    int j = Emit(opJmp);
    PatchList(f, Pc());
    Statement();
    PatchHere(j);
  } else {
    PatchList(f, Pc());
  }
}

// The condition is compiled twice: before the loop, leaving it when false, and after the body,
// going back when true, so that a turn of the loop takes no jump of its own.
void TCompiler::WhileStatement() {
  Advance();
  const TLexer condLex = Lex_;
  const TToken condTok = Tok_;
  Label();
  std::vector<int> f;
  Condition(f);
  Expect(kDo);
  int body = Pc();
  Label();
  Loops_.push_back({{}, {}, FinallyDepth_});
  Statement();
  const TLexer afterLex = Lex_;
  const TToken afterTok = Tok_;
  Lex_ = condLex;
  Tok_ = condTok;
  int contPc = Pc();
  Label();
  std::vector<int> again;
  Condition(again, true);
  PatchList(again, body);
  Lex_ = afterLex;
  Tok_ = afterTok;
  int end = Pc();
  PatchList(f, end);
  TLoopCtx ctx = std::move(Loops_.back());
  Loops_.pop_back();
  PatchList(ctx.Breaks, end);
  PatchList(ctx.Continues, contPc);
}

void TCompiler::RepeatStatement() {
  Advance();
  int top = Pc();
  Label();
  Loops_.push_back({{}, {}, FinallyDepth_});
  StatementList(kUntil);
  Expect(kUntil);
  int condPc = Pc();
  Label();
  std::vector<int> f;
  Condition(f);
  PatchList(f, top);
  TLoopCtx ctx = std::move(Loops_.back());
  Loops_.pop_back();
  PatchList(ctx.Breaks, Pc());
  PatchList(ctx.Continues, condPc);
}

void TCompiler::ForStatement() {
  Advance();
  int line = Tok_.Line, col = Tok_.Col;
  TPath v = ParsePath();
  if (!v.Steps.empty() || !IsOrdinal(v.Type)) FailAt(line, col, "Invalid loop variable");
  if (v.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
  Expect(tAssign);
  int mark = Top_;
  TEx start = Expression();
  CheckAssignable(start, v.Type, line, col);
  bool down = false;
  if (Accept(kDownto)) down = true;
  else Expect(kTo);
  StorePath(v, start);
  FreeTo(mark);
  TEx lim = Expression();
  CheckAssignable(lim, v.Type, line, col);
  int limReg = AllocTemp();  // kept for the whole loop
  StoreToReg(Convert(lim, v.Type), v.Type, limReg);
  Expect(kDo);
  // loop variable in a register: the counter is the variable itself
  int varReg;
  bool direct = v.Base == stReg;
  if (direct) {
    varReg = v.Slot;
  } else {
    varReg = AllocTemp();
    TEx cur = ReadPath(v);
    StoreToReg(cur, v.Type, varReg);
  }
  int skip = Emit(down ? opJLt : opJGt, varReg, limReg, 0);
  int body = Pc();
  Label();
  Loops_.push_back({{}, {}, FinallyDepth_});
  if (direct) {
    Statement();
  } else {
    // write the counter to the variable, run the body, read it back
    TEx cur;
    cur.Kind = exReg;
    cur.Type = v.Type;
    cur.Reg = varReg;
    StorePath(v, cur);
    Statement();
    TEx back = ReadPath(v);
    StoreToReg(back, v.Type, varReg);
  }
  int contPc = Pc();
  Emit(down ? opForDown : opForUp, varReg, limReg, body);
  int end = Pc();
  PatchTo(skip, end);
  TLoopCtx ctx = std::move(Loops_.back());
  Loops_.pop_back();
  PatchList(ctx.Breaks, end);
  PatchList(ctx.Continues, contPc);
  FreeTo(mark);
}

void TCompiler::CaseStatement() {
  Advance();
  int line = Tok_.Line, col = Tok_.Col;
  int mark = Top_;
  TEx sel = Expression();
  if (!IsOrdinal(sel.Type)) FailAt(line, col, "Ordinal expression expected");
  int selReg = AllocTemp();
  StoreToReg(sel, sel.Type, selReg);
  Expect(kOf);
  std::vector<int> ends;
  while (Tok_.T != kElse && Tok_.T != kEnd) {
    std::vector<int> toBody;
    for (;;) {
      int l2 = Tok_.Line, c2 = Tok_.Col;
      TType* lt = nullptr;
      int64_t lo = ConstOrdinal(&lt);
      if (!SameType(lt, sel.Type) && !(lt->Kind == tyChar && sel.Type->Kind == tyChar))
        FailAt(l2, c2, "Type mismatch");
      if (Accept(tDotDot)) {
        int64_t hi = ConstOrdinal();
        int skip = EmitCmpImm(opJLtI, selReg, lo);
        toBody.push_back(EmitCmpImm(opJLeI, selReg, hi));
        PatchHere(skip);
      } else {
        toBody.push_back(EmitCmpImm(opJEqI, selReg, lo));
      }
      if (!Accept(tComma)) break;
    }
    Expect(tColon);
    int next = Emit(opJmp);
    PatchList(toBody, Pc());
    Statement();
    ends.push_back(Emit(opJmp));
    PatchHere(next);
    if (!Accept(tSemi)) break;
  }
  if (Accept(kElse)) {
    StatementList(kEnd);
  }
  Expect(kEnd);
  PatchList(ends, Pc());
  FreeTo(mark);
}

void TCompiler::TryStatement() {
  Advance();
  int start = Pc();
  Label();
  int stateSlot = AllocTemp();
  AllocTemp();
  // The kind of block is known only at its end, so break, continue and exit inside either
  // kind leave through opLeave (which runs finally blocks and merely jumps past except blocks).
  ++FinallyDepth_;
  StatementList(kEnd);
  --FinallyDepth_;
  if (Accept(kExcept)) {
    int jmp = Emit(opJmp);
    int end = Pc();
    int handler = Pc();
    Label();
    StatementList(kEnd);
    Expect(kEnd);
    PatchHere(jmp);
    AddRegion(start, end, handler, false, stateSlot);
  } else if (Accept(kFinally)) {
    int end = Pc();
    // normal path: state "none"
    Emit(opLoadI, stateSlot, 0);
    int handler = Pc();
    Label();
    StatementList(kEnd);
    Expect(kEnd);
    Emit(opEndFinally, stateSlot);
    AddRegion(start, end, handler, true, stateSlot);
  } else {
    Fail(Format("\"except\" or \"finally\" expected but %s found", TokDesc()));
  }
  // the state registers live until the end of the statement: they are above its mark only
}

// "with r1, r2 do statement": the fields of each record become names of the statement. Each record
// is reached once, before the statement: a pointer to it stays in a register for the statement
// (pinning the array that holds it, as a var parameter does).
void TCompiler::WithStatement() {
  Advance();
  size_t opened = 0;
  for (;;) {
    int line = Tok_.Line, col = Tok_.Col;
    const TSym* s = Tok_.T == tIdent ? Lookup(Tok_.Upper) : nullptr;
    if (!s || s->Kind != skVar) FailAt(line, col, "Record variable expected");
    TPath p = ParsePath();
    if (p.Type->Kind != tyRecord) FailAt(line, col, "Record type required");
    const int ptr = PathPointer(p, p.Steps.size(), !p.ReadOnly, true);
    auto scope = std::make_unique<TWithScope>();
    scope->Level = Level();
    for (size_t k = 0; k < p.Type->Fields.size(); ++k) {
      TSym f;
      f.Kind = skVar;
      f.Name = p.Type->Fields[k].Upper;
      f.Type = p.Type->Fields[k].Type;
      f.Storage = stPtr;
      f.Slot = ptr;
      f.Field = int(k);
      f.ReadOnly = p.ReadOnly;
      f.Level = Level();
      scope->Fields[p.Type->Fields[k].Upper] = f;
    }
    Withs_.push_back(std::move(scope));
    ++opened;
    if (!Accept(tComma)) break;
  }
  Expect(kDo);
  Statement();
  Withs_.resize(Withs_.size() - opened);
  ManagedTemps_ = true;  // the pointers' pins go with the statement's registers
}

void TCompiler::SimpleStatement() {
  int line = Tok_.Line, col = Tok_.Col;
  const TSym* s = Lookup(Tok_.Upper);
  if (!s && (Tok_.Upper == "EXIT" || Tok_.Upper == "BREAK" || Tok_.Upper == "CONTINUE")) {
    std::string w = Tok_.Upper;
    Advance();
    if (w == "EXIT") {
      if (Accept(tLParen)) Expect(tRParen);
      if (FinallyDepth_ > 0) ExitJumps_.push_back(Emit(opLeave));
      else Emit(opRet);
      return;
    }
    if (Loops_.empty()) FailAt(line, col, Format("\"%s\" outside of a loop", w == "BREAK" ? "Break" : "Continue"));
    TLoopCtx& loop = Loops_.back();
    int pc = Emit(FinallyDepth_ > loop.FinallyDepth ? opLeave : opJmp);
    (w == "BREAK" ? loop.Breaks : loop.Continues).push_back(pc);
    return;
  }
  if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
  if (s->Kind == skFunc) {
    // the name of the function being compiled (or of one around it) on the left of ":=" sets its
    // result
    const TSym* result = nullptr;
    for (auto& routine : Routines_)
      if (routine->Func == s->Func && s->Func->Result) result = &routine->Symbols["RESULT"];
    if (result) {
      Advance();
      if (Tok_.T == tAssign) {
        Advance();
        TPath p = SymbolPath(result);
        Assign(p, line, col);
        return;
      }
      CallUser(s->Func, line, col, true);
      return;
    }
    Advance();
    CallUser(s->Func, line, col, true);
    return;
  }
  if (s->Kind == skBuiltin) {
    Advance();
    CallBuiltin(s->Builtin, line, col, true);
    return;
  }
  if (s->Kind != skVar) Fail(Format("Variable expected: \"%s\"", Tok_.Text));
  TPath p = ParsePath();
  if (Tok_.T != tAssign) Fail(Format("\":=\" expected but %s found", TokDesc()));
  Advance();
  if (p.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
  Assign(p, line, col);
}

void TCompiler::Assign(TPath& p, int line, int col) {
  // s := s + ... appends in place
  if (p.Steps.empty() && p.Type->Kind == tyString && Tok_.T == tIdent) {
    const TSym* s = Lookup(Tok_.Upper);
    if (s && s->Kind == skVar && s == p.Sym) {
      TLexer saveLex = Lex_;
      TToken saveTok = Tok_;
      Advance();
      if (Tok_.T == tPlus) {
        AppendChain(p, line, col);
        return;
      }
      Lex_ = saveLex;
      Tok_ = saveTok;
    }
  }
  TEx e = Expression();
  CheckAssignable(e, p.Type, line, col);
  ElideIndexCopy(p);
  StorePath(p, e);
}

void TCompiler::AppendChain(const TPath& target, int line, int col) {
  std::vector<TEx> parts;
  while (Accept(tPlus)) {
    int l2 = Tok_.Line, c2 = Tok_.Col;
    TEx t = Term();
    if (t.Type->Kind != tyString && t.Type->Kind != tyChar) FailAt(l2, c2, "Type mismatch");
    if (t.Kind == exConst) {
      parts.push_back(t);
    } else {
      // keep the value in a register of its own until all parts are computed
      if (!t.Temp) {
        int r = AllocTemp();
        StoreToReg(t, t.Type, r);
        t.Kind = exReg;
        t.Reg = r;
        t.Temp = true;
      }
      parts.push_back(t);
    }
  }
  if (Tok_.T != tSemi && Tok_.T != kEnd && Tok_.T != kElse && Tok_.T != kUntil && Tok_.T != kExcept &&
      Tok_.T != kFinally && Tok_.T != tEOF)
    FailAt(line, col, "Type mismatch");
  // the target: its own register, or a pointer to the global or var parameter
  int slot = target.Slot;
  bool viaPtr = target.Base != stReg;
  if (viaPtr) {
    slot = AllocTemp();
    if (target.Base == stGlobal) Emit(opLeaG, slot, target.Slot);
    else Emit(opMovN, slot, target.Slot);
  }
  TOp appendS = viaPtr ? opAppendP : opAppend, appendC = viaPtr ? opAppendCP : opAppendC;
  for (auto& t : parts) {
    int r;
    if (t.Kind == exConst) {
      if (t.Type->Kind == tyChar) {
        r = AllocTemp();
        EmitDef(opLoadI, r, int(t.C.I));
        Emit(appendC, slot, r);
      } else {
        r = AllocTemp();
        EmitDef(opLoadK, r, StrConst(t.C.S));
        NoteManagedTemp(r);
        Emit(appendS, slot, r);
      }
    } else {
      Emit(t.Type->Kind == tyChar ? appendC : appendS, slot, t.Reg);
    }
  }
}

}  // namespace velk::script
