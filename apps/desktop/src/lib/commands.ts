import type { CommandName, Commands } from "../types/commands";
import { bridgeInvoke } from "./host";

type ArgsOf<C extends CommandName> = Commands[C]["args"] extends undefined
  ? []
  : [Commands[C]["args"]];

// The one way the App sends a command. Commands without arguments go out without an argument
// object, so the bridge gives them its empty default.
export function callCommand<C extends CommandName>(
  command: C,
  ...args: ArgsOf<C>
): Promise<Commands[C]["result"]> {
  return bridgeInvoke<Commands[C]["result"]>(command, args[0]);
}
