<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt_BR">
<context>
    <name>adv::TfrmCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation>Advance Sale Control</translation>
    </message>
    <message>
        <source>Carregando a lista de clientes</source>
        <translation>Loading the client list</translation>
    </message>
    <message>
        <source>Carregando as vendas antecipadas</source>
        <translation>Loading the advance sales</translation>
    </message>
    <message>
        <source>Carregando a lista de serviços</source>
        <translation>Loading the service list</translation>
    </message>
    <message>
        <source>Consultando o serviço</source>
        <translation>Looking up the service</translation>
    </message>
    <message>
        <source>Gravando a venda antecipada</source>
        <translation>Saving the advance sale</translation>
    </message>
    <message>
        <source>Gerando a nota fiscal</source>
        <translation>Generating the invoice</translation>
    </message>
    <message>
        <source>Efetuando cancelamento da nota fiscal</source>
        <translation>Cancelling the invoice</translation>
    </message>
    <message>
        <source>Código</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Nome</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Gerar NF</source>
        <translation>Generate invoice</translation>
    </message>
    <message>
        <source>Filtrar</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Qtde. Refeições</source>
        <translation>Meals</translation>
    </message>
    <message>
        <source>Nr. Lançamento</source>
        <translation>Entry No.</translation>
    </message>
    <message>
        <source>&amp;Filtrar</source>
        <translation>&amp;Filter</translation>
    </message>
    <message>
        <source>&amp;Gerar NF</source>
        <translation>&amp;Generate invoice</translation>
    </message>
    <message>
        <source>Filial</source>
        <translation>Branch</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Não há filial cadastrada</source>
        <translation>No branch registered</translation>
    </message>
    <message>
        <source>Cancelar NF</source>
        <translation>Cancel invoice</translation>
    </message>
    <message>
        <source>&amp;Cancelar NF</source>
        <translation>Ca&amp;ncel invoice</translation>
    </message>
    <message>
        <source>Filtro</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Confirma exclusão?</source>
        <translation>Delete this row?</translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation>Branch must be entered.</translation>
    </message>
    <message>
        <source>Não há serviço cadastrado,</source>
        <translation>No service registered,</translation>
    </message>
    <message>
        <source>Serviço não cadastrado.</source>
        <translation>Service not registered.</translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation>Service must be entered.</translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation>Date must be entered.</translation>
    </message>
    <message>
        <source>Quantidade deve ser informada.</source>
        <translation>Quantity must be entered.</translation>
    </message>
    <message>
        <source>Venda antecipada já cadastrada.</source>
        <translation>Advance sale already registered.</translation>
    </message>
    <message>
        <source>Data informada não deve ser maior que a data de processamento.</source>
        <translation>The date must not be after the processing date.</translation>
    </message>
    <message>
        <source>Data informada não deve ser menor que a data de processamento.</source>
        <translation>The date must not be before the processing date.</translation>
    </message>
    <message>
        <source>Data informada fora do período permitido.</source>
        <translation>The date is outside the allowed period.</translation>
    </message>
    <message>
        <source>Confirma cancelamento da nota fiscal?</source>
        <translation>Cancel the invoice?</translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já transmitida/aceita.</source>
        <translation>Operation blocked. The invoice has already been transmitted/accepted.</translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já emitida/aprovada.</source>
        <translation>Operation blocked. The invoice has already been issued/approved.</translation>
    </message>
    <message>
        <source>Operação bloqueada. Situação atual da nota fiscal não permite cancelamento.</source>
        <translation>Operation blocked. The invoice&apos;s current status does not allow cancellation.</translation>
    </message>
    <message>
        <source>Cancelamento da nota fiscal concluído com sucesso.</source>
        <translation>Invoice cancelled successfully.</translation>
    </message>
    <message>
        <source>Serviço %1</source>
        <translation>Service %1</translation>
    </message>
    <message>
        <source>data %1</source>
        <translation>date %1</translation>
    </message>
    <message>
        <source>As vendas foram recarregadas do servidor.</source>
        <translation>The sales were reloaded from the server.</translation>
    </message>
    <message>
        <source>As vendas não puderam ser recarregadas: %1</source>
        <translation>The sales could not be reloaded: %1</translation>
    </message>
    <message>
        <source>A nota fiscal %1 foi gerada, mas a gravação da venda falhou: %2</source>
        <translation>Invoice %1 was issued, but saving the sale failed: %2</translation>
    </message>
    <message>
        <source>&amp;Imprimir...</source>
        <translation>&amp;Print...</translation>
    </message>
    <message>
        <source>Imprimir</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Nota fiscal %1 emitida.</source>
        <translation>Invoice %1 issued.</translation>
    </message>
    <message>
        <source>Nota fiscal %1</source>
        <translation>Invoice %1</translation>
    </message>
    <message>
        <source>Nota fiscal %1 cancelada.</source>
        <translation>Invoice %1 cancelled.</translation>
    </message>
    <message>
        <source>C&amp;olar linhas</source>
        <translation>P&amp;aste rows</translation>
    </message>
    <message>
        <source>Colar linhas de uma planilha para o cliente atual</source>
        <translation>Paste rows from a spreadsheet for the current client</translation>
    </message>
    <message>
        <source>A área de transferência não tem linhas a colar (serviço, data e quantidade, separados por tabulação ou ponto e vírgula).</source>
        <translation>The clipboard has no rows to paste (service, date and quantity, separated by tabs or semicolons).</translation>
    </message>
    <message>
        <source>A linha deve ter serviço, data e quantidade.</source>
        <translation>The line must have a service, a date and a quantity.</translation>
    </message>
    <message>
        <source>Linha %1: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>Linha %1: %2 — %3</source>
        <translation>Line %1: %2 — %3</translation>
    </message>
    <message>
        <source>… e mais %1 linhas a gravar.</source>
        <translation>… and %1 more rows to save.</translation>
    </message>
    <message>
        <source>Nenhuma das %1 linhas coladas pode ser gravada para %2:
%3</source>
        <translation>None of the %1 pasted rows can be saved for %2:
%3</translation>
    </message>
    <message>
        <source>Gravar %1 de %2 linhas coladas para %3? As outras %4 são recusadas.</source>
        <translation>Save %1 of %2 pasted rows for %3? The other %4 are refused.</translation>
    </message>
    <message>
        <source>%1 linhas gravadas.</source>
        <translation>%1 rows saved.</translation>
    </message>
    <message>
        <source>Linhas recusadas:</source>
        <translation>Refused rows:</translation>
    </message>
    <message>
        <source>A gravação parou: %1
Linhas gravadas: %2.
Linhas não gravadas: %3.</source>
        <translation>The save stopped: %1
Rows saved: %2.
Rows not saved: %3.</translation>
    </message>
    <message>
        <source>nenhuma</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Gerar nota fiscal de %1 vendas?</source>
        <translation>Generate invoices for %1 sales?</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>a venda não está mais na tela.</source>
        <translation>the sale is no longer on the screen.</translation>
    </message>
    <message>
        <source>a venda já tem nota fiscal (número %1).</source>
        <translation>the sale already has an invoice (number %1).</translation>
    </message>
    <message>
        <source>%1 (a gravação da venda falhou, veja a mensagem mostrada)</source>
        <translation>%1 (saving the sale failed, see the message shown)</translation>
    </message>
    <message>
        <source>a geração foi interrompida (veja a mensagem mostrada).</source>
        <translation>the generation was stopped (see the message shown).</translation>
    </message>
    <message>
        <source>Nenhuma nota fiscal gerada.</source>
        <translation>No invoice issued.</translation>
    </message>
    <message>
        <source>Notas fiscais geradas: %1.</source>
        <translation>Invoices issued: %1.</translation>
    </message>
    <message>
        <source>Vendas recusadas:</source>
        <translation>Refused sales:</translation>
    </message>
    <message>
        <source>Refeições do cliente: %1; sem nota fiscal: %2</source>
        <translation>Client&apos;s meals: %1; without an invoice: %2</translation>
    </message>
    <message>
        <source>Resposta inválida do servidor de aplicação.</source>
        <translation>Invalid answer from the application server.</translation>
    </message>
</context>
<context>
    <name>adv::TfrmFiltroVendaAnt</name>
    <message>
        <source>Filtro Controle Venda Antecipada</source>
        <translation>Advance Sale Control Filter</translation>
    </message>
    <message>
        <source> Data</source>
        <translation> Date</translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Terça</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Final</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Todos</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Lista</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation>Trade Name</translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation>No client registered.</translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation>The initial date cannot be after the final date.</translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation>Client must be entered.</translation>
    </message>
</context>
<context>
    <name>adv::TfrmRelCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation>Advance Sale Control</translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Todos</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Lista</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Filial</source>
        <translation>Branch</translation>
    </message>
    <message>
        <source>Não há filial cadastrada.</source>
        <translation>No branch registered.</translation>
    </message>
    <message>
        <source>Período</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Terça</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Final</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation>No client registered.</translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Não há serviço cadastrado.</source>
        <translation>No service registered.</translation>
    </message>
    <message>
        <source>Código</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Nome</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation>Registration</translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation>Corporate Name</translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation>Trade Name</translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation>The initial date cannot be after the final date.</translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation>Date must be entered.</translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation>Branch must be entered.</translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation>Client must be entered.</translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation>Service must be entered.</translation>
    </message>
    <message>
        <source>Escolha do &amp;controle</source>
        <translation>From the &amp;control screen</translation>
    </message>
    <message>
        <source>A filial, o período e o cliente que o controle de venda antecipada mostra</source>
        <translation>The branch, period and client the advance sale control shows</translation>
    </message>
    <message>
        <source>&amp;Salvar escolha...</source>
        <translation>&amp;Save choice...</translation>
    </message>
    <message>
        <source>&amp;Usar escolha salva...</source>
        <translation>&amp;Use a saved choice...</translation>
    </message>
    <message>
        <source>E&amp;xcluir escolha salva...</source>
        <translation>De&amp;lete a saved choice...</translation>
    </message>
    <message>
        <source>Salvar escolha</source>
        <translation>Save choice</translation>
    </message>
    <message>
        <source>Nome da escolha:</source>
        <translation>Name of the choice:</translation>
    </message>
    <message>
        <source>Substituir a escolha &quot;%1&quot;?</source>
        <translation>Replace the choice &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>Usar escolha salva</source>
        <translation>Use a saved choice</translation>
    </message>
    <message>
        <source>Excluir escolha salva</source>
        <translation>Delete a saved choice</translation>
    </message>
    <message>
        <source>Excluir a escolha &quot;%1&quot;?</source>
        <translation>Delete the choice &quot;%1&quot;?</translation>
    </message>
</context>
<context>
    <name>field</name>
    <message>
        <source>&apos;%1&apos; não é um número válido.</source>
        <translation>&apos;%1&apos; is not a valid number.</translation>
    </message>
</context>
</TS>
