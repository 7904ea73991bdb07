import { createRoot } from "react-dom/client";

import { App } from "./App";
import "./styles.css";

// Mounted once and without StrictMode: its doubled effects would send the start-up commands twice.
createRoot(document.getElementById("root")!).render(<App />);
