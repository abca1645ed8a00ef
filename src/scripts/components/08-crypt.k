KESTO [
	Title: "Encryption"
	Date: 18-Dec-2026
	Name: crypt
	Version: 1.0.5.3.1
]
